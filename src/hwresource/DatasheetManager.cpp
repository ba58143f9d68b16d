#include "hwresource/DatasheetManager.h"

#include <QDebug>
#include <QDomElement>
#include <QFile>

DatasheetManager *DatasheetManager::sInstance = nullptr;

namespace {
// Deletes the catalogue when the program ends.
struct InstanceReleaser {
    ~InstanceReleaser() { DatasheetManager::ReleaseInstance(); }
} sReleaser;


// A search for the default units of a measurement. Tags, once found, hold for the rest of the
// search; the units are written as they are resolved.
struct UnitDefaults {
    UnitDefaults(ZData::UnitType::Enum &metricUnit, ZData::UnitType::Enum &usCustomaryUnit)
        : mMetricUnit(metricUnit)
        , mUSCustomaryUnit(usCustomaryUnit) {}

    ZData::UnitType::Enum &mMetricUnit;
    ZData::UnitType::Enum &mUSCustomaryUnit;
    QString mMetricTag;
    QString mUSTag;
    bool mMetricFound = false;
    bool mUSFound = false;

    // Looks at every unit tagged unitTag; true once both units are resolved.
    bool SearchUnits(const QDomElement &units, const QString &unitTag, const QString &groupTag) {
        for (QDomElement group = units.firstChildElement(QStringLiteral("UnitGroup")); !group.isNull();
             group = group.nextSiblingElement(QStringLiteral("UnitGroup"))) {
            for (QDomElement unit = group.firstChildElement(QStringLiteral("Unit")); !unit.isNull();
                 unit = unit.nextSiblingElement(QStringLiteral("Unit"))) {
                if (unit.attribute(QStringLiteral("Tag")) != unitTag)
                    continue;
                ResolveInGroup(group, groupTag);
                if (mMetricFound && mUSFound)
                    return true;
            }
        }
        return false;
    }

    // The defaults come from the group's "Group" subset named groupTag (its "usc" locale for US
    // customary units), else from the group itself, else the group's first unit.
    void ResolveInGroup(const QDomElement &group, const QString &groupTag) {
        const QString tag = QStringLiteral("Tag");
        const QString deflt = QStringLiteral("Default");
        if (!groupTag.isEmpty()) {
            for (QDomElement subset = group.firstChildElement(QStringLiteral("Group")); !subset.isNull();
                 subset = subset.nextSiblingElement(QStringLiteral("Group"))) {
                if (subset.attribute(tag) != groupTag)
                    continue;
                if (!subset.hasAttribute(QStringLiteral("Locale"))) {
                    mMetricTag = subset.attribute(deflt);
                    if (mUSTag.isEmpty())
                        mUSTag = subset.attribute(deflt);
                } else if (subset.attribute(QStringLiteral("Locale")) == QLatin1String("usc")) {
                    mUSTag = subset.attribute(deflt);
                }
            }
        }
        if (mUSTag.isEmpty() && group.hasAttribute(QStringLiteral("USDefault")))
            mUSTag = group.attribute(QStringLiteral("USDefault"));
        if (mMetricTag.isEmpty() && group.hasAttribute(deflt))
            mMetricTag = group.attribute(deflt);

        const QDomElement first = group.firstChildElement(QStringLiteral("Unit"));
        int type = 0;
        const bool firstKnown = DatasheetManager::UnitTypeOf(group, first, type);
        if (mUSTag.isEmpty() && firstKnown) {
            mUSCustomaryUnit = static_cast<ZData::UnitType::Enum>(type);
            mUSFound = true;
        }
        if (mMetricTag.isEmpty() && firstKnown) {
            mMetricUnit = static_cast<ZData::UnitType::Enum>(type);
            mMetricFound = true;
        }
        for (QDomElement candidate = first; !candidate.isNull();
             candidate = candidate.nextSiblingElement(QStringLiteral("Unit"))) {
            const bool us = !mUSTag.isEmpty() && candidate.attribute(tag) == mUSTag;
            const bool metric = !mMetricTag.isEmpty() && candidate.attribute(tag) == mMetricTag;
            if ((!us && !metric) || !DatasheetManager::UnitTypeOf(group, candidate, type))
                continue;
            if (us) {
                mUSCustomaryUnit = static_cast<ZData::UnitType::Enum>(type);
                mUSFound = true;
            }
            if (metric) {
                mMetricUnit = static_cast<ZData::UnitType::Enum>(type);
                mMetricFound = true;
            }
        }
    }
};
} // namespace

bool DatasheetManager::UnitTypeOf(const QDomElement &group, const QDomElement &unit, int &type) {
    constexpr int maxGroup = 0x7FFFFF;
    constexpr int maxUnit = 0xFF;
    bool groupRead = false;
    bool unitRead = false;
    const int groupID = group.attribute(QStringLiteral("ID")).toInt(&groupRead);
    const int unitID = unit.attribute(QStringLiteral("ID")).toInt(&unitRead);
    if (!groupRead || !unitRead || groupID < 0 || groupID > maxGroup || unitID < 0 || unitID > maxUnit) {
        qWarning() << "DatasheetManager: refused unit ID" << unit.attribute(QStringLiteral("ID"))
                   << "in unit group" << group.attribute(QStringLiteral("ID"));
        return false;
    }
    type = groupID * 256 + unitID;
    return true;
}

DatasheetManager *DatasheetManager::instance() {
    if (!sInstance)
        sInstance = new DatasheetManager;
    return sInstance;
}

void DatasheetManager::ReleaseInstance() {
    delete sInstance;
    sInstance = nullptr;
}

bool DatasheetManager::LoadIndex(const QString &datasheetFolder) {
    if (!mDocument.documentElement().isNull())
        return true; // the index is read once per run
    mDatasheetPath = datasheetFolder;
    qDebug().noquote() << QStringLiteral("mDatasheetPath = ") + mDatasheetPath;
    QFile file(mDatasheetPath + QStringLiteral("datasheets.xml"));
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "datasheets.xml file not found";
        return false;
    }
    QString error;
    int line = 0;
    int column = 0;
    QDomDocument document;
    if (!document.setContent(&file, &error, &line, &column)) {
        qWarning() << "DatasheetManager::LoadIndex: cannot parse" << file.fileName() << "line" << line
                   << "column" << column << ":" << error;
        return false;
    }
    mDocument = document;
    return true;
}

QDomElement DatasheetManager::Section(const QString &name) const {
    return mDocument.documentElement().firstChildElement(name);
}

QString DatasheetManager::GetUnitTagFromUnitType(int type) const {
    const int groupID = type >> 8;
    const int unitID = type & 0xFF;
    const QDomElement units = Section(QStringLiteral("Units"));
    for (QDomElement group = units.firstChildElement(QStringLiteral("UnitGroup")); !group.isNull();
         group = group.nextSiblingElement(QStringLiteral("UnitGroup"))) {
        if (group.attribute(QStringLiteral("ID")).toInt() != groupID)
            continue;
        for (QDomElement unit = group.firstChildElement(QStringLiteral("Unit")); !unit.isNull();
             unit = unit.nextSiblingElement(QStringLiteral("Unit"))) {
            if (unit.attribute(QStringLiteral("ID")).toInt() == unitID)
                return unit.attribute(QStringLiteral("Tag"));
        }
    }
    return QString();
}

bool DatasheetManager::GetUnitFormatTypesFromSensorMeasurement(int sensorID, int measurementID,
                                                               ZData::UnitType::Enum &metricUnit,
                                                               ZData::UnitType::Enum &usCustomaryUnit) const {
    const QString id = QStringLiteral("ID");
    const QDomElement units = Section(QStringLiteral("Units"));
    UnitDefaults found(metricUnit, usCustomaryUnit);
    const QDomElement sensors = Section(QStringLiteral("Sensors"));
    for (QDomElement sensor = sensors.firstChildElement(QStringLiteral("Sensor")); !sensor.isNull();
         sensor = sensor.nextSiblingElement(QStringLiteral("Sensor"))) {
        if (sensor.attribute(id).toInt() != sensorID)
            continue;
        for (QDomElement measurement = sensor.firstChildElement(QStringLiteral("Measurement"));
             !measurement.isNull();
             measurement = measurement.nextSiblingElement(QStringLiteral("Measurement"))) {
            if (measurement.attribute(id).toInt() == measurementID &&
                found.SearchUnits(units, measurement.attribute(QStringLiteral("UnitType")),
                                  measurement.attribute(QStringLiteral("UnitGroup"))))
                return true;
        }
    }
    return false;
}
