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

int UnitTypeOf(const QDomElement &group, const QDomElement &unit) {
    return group.attribute(QStringLiteral("ID")).toInt() * 256 + unit.attribute(QStringLiteral("ID")).toInt();
}
} // namespace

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
    const QString tag = QStringLiteral("Tag");
    const QString deflt = QStringLiteral("Default");
    const QDomElement units = Section(QStringLiteral("Units"));
    // Tags, once found, hold for the rest of the search.
    QString metricTag;
    QString usTag;
    bool metricFound = false;
    bool usFound = false;

    const QDomElement sensors = Section(QStringLiteral("Sensors"));
    for (QDomElement sensor = sensors.firstChildElement(QStringLiteral("Sensor")); !sensor.isNull();
         sensor = sensor.nextSiblingElement(QStringLiteral("Sensor"))) {
        if (sensor.attribute(id).toInt() != sensorID)
            continue;
        for (QDomElement measurement = sensor.firstChildElement(QStringLiteral("Measurement"));
             !measurement.isNull();
             measurement = measurement.nextSiblingElement(QStringLiteral("Measurement"))) {
            if (measurement.attribute(id).toInt() != measurementID)
                continue;
            const QString unitTag = measurement.attribute(QStringLiteral("UnitType"));
            const QString groupTag = measurement.attribute(QStringLiteral("UnitGroup"));

            for (QDomElement group = units.firstChildElement(QStringLiteral("UnitGroup")); !group.isNull();
                 group = group.nextSiblingElement(QStringLiteral("UnitGroup"))) {
                for (QDomElement unit = group.firstChildElement(QStringLiteral("Unit")); !unit.isNull();
                     unit = unit.nextSiblingElement(QStringLiteral("Unit"))) {
                    if (unit.attribute(tag) != unitTag)
                        continue;
                    if (!groupTag.isEmpty()) {
                        for (QDomElement subset = group.firstChildElement(QStringLiteral("Group"));
                             !subset.isNull(); subset = subset.nextSiblingElement(QStringLiteral("Group"))) {
                            if (subset.attribute(tag) != groupTag)
                                continue;
                            if (!subset.hasAttribute(QStringLiteral("Locale"))) {
                                metricTag = subset.attribute(deflt);
                                if (usTag.isEmpty())
                                    usTag = subset.attribute(deflt);
                            } else if (subset.attribute(QStringLiteral("Locale")) == QLatin1String("usc")) {
                                usTag = subset.attribute(deflt);
                            }
                        }
                    }
                    if (usTag.isEmpty() && group.hasAttribute(QStringLiteral("USDefault")))
                        usTag = group.attribute(QStringLiteral("USDefault"));
                    if (metricTag.isEmpty() && group.hasAttribute(deflt))
                        metricTag = group.attribute(deflt);

                    const QDomElement first = group.firstChildElement(QStringLiteral("Unit"));
                    if (usTag.isEmpty()) {
                        usCustomaryUnit = static_cast<ZData::UnitType::Enum>(UnitTypeOf(group, first));
                        usFound = true;
                    }
                    if (metricTag.isEmpty()) {
                        metricUnit = static_cast<ZData::UnitType::Enum>(UnitTypeOf(group, first));
                        metricFound = true;
                    }
                    for (QDomElement candidate = first; !candidate.isNull();
                         candidate = candidate.nextSiblingElement(QStringLiteral("Unit"))) {
                        if (!usTag.isEmpty() && candidate.attribute(tag) == usTag) {
                            usCustomaryUnit =
                                static_cast<ZData::UnitType::Enum>(UnitTypeOf(group, candidate));
                            usFound = true;
                        }
                        if (!metricTag.isEmpty() && candidate.attribute(tag) == metricTag) {
                            metricUnit = static_cast<ZData::UnitType::Enum>(UnitTypeOf(group, candidate));
                            metricFound = true;
                        }
                    }
                    if (metricFound && usFound)
                        return true;
                }
            }
        }
    }
    return false;
}
