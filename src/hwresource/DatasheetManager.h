#pragma once

#include "hwresource/DatasheetSummaryItem.h"
#include "hwresource/ZElementAttributes.h"

#include "data/core/IUnitCatalogue.h"
#include "data/core/ZDataDefs.h"

#include <QDomDocument>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <mutex>

class NameValuePairVector;
class QByteArray;
class QDomElement;

// Process-wide catalogue of what the hardware side knows, read from the datasheet index file
// "datasheets.xml": sensors with their datasheets, generic measurement kinds, units, sensor and
// interface groups, outputs and interfaces. It keeps the parsed index, builds the summary of known
// sensors for choosers and answers look-ups; it also turns binary datasheets read from sensor
// memory into datasheet elements. Created and summarised on the GUI thread at start-up, read from
// any thread that builds hardware afterwards: only the group caches change then, under a lock.
// While it exists it is the unit manager's catalogue of units.
class DatasheetManager : public ZData::IUnitCatalogue {
public:
    static DatasheetManager *instance(); // never null
    static void ReleaseInstance();

    // Reads "datasheets.xml" from the datasheet folder (given with its trailing separator) unless an
    // index is already loaded. A missing or unparsable file leaves the index empty and logs why.
    bool LoadIndex(const QString &datasheetFolder);
    QDomDocument GetIndexDocument() const { return mDocument; }
    QString GetDatasheetPath() const { return mDatasheetPath; }

    // The unit type of a unit of the index (ZUnitManager::UnitTypeOf): false, with a warning, for IDs
    // that name no unit type.
    static bool UnitTypeOf(const QDomElement &group, const QDomElement &unit, int &type);

    // Loads the index from the resource catalogue's datasheet folder when none is loaded yet, then
    // rebuilds the summary of the known sensors; the number of sensors summarised.
    int SummarizeSensors();
    QList<DatasheetSummaryItem> GetSummary() const { return mSummary; }
    // The index's own "Sensor" element of a summarised sensor (not a copy).
    bool GetDatasheet(int sensorID, QDomElement &element) const;
    const DatasheetSummaryItem *FindSummaryItem(int sensorID) const;
    int FindIconID(int sensorID) const; // 0 when unknown
    // The summarised sensors of a sensor group in the group's order, appended.
    void GetSensorSummary(int group, QList<DatasheetSummaryItem> &items);
    void GetSensorSummary(int group, NameValuePairVector &items);
    bool IsSensorInGroup(int sensorID, int group) override;
    bool IsInterfaceInGroup(int interfaceType, int group);
    QString GetSensorNameTagFromID(int sensorID) const;
    // The attributes of an element, read with the index for its sensors and their measurements;
    // read now for any other element.
    ZElementAttributes GetElementAttributes(const QDomElement &element) const;

    int GetGenericMeasurementTypeFromTag(const QString &tag) const; // -1 when unknown
    QString GetGenericMeasurementTagFromType(int type) const;
    bool GetGenericMeasurementLists(QStringList &tags, QList<int> &ids) const;

    // The index's "Output" or "Interface" element of a type; type 0 never matches.
    bool GetOutputDatasheet(int type, QDomElement &element) const;
    bool GetInterfaceDatasheet(int type, QDomElement &element) const;

    // Unit look-ups over the "Units" section. A unit type is group ID x 256 + unit ID.
    int GetUnitTypeFromUnitTag(const QString &tag) const; // -1 when unknown
    // The tag of the unit (group = type >> 8, unit = low byte); empty when the index has none.
    QString GetUnitTagFromUnitType(int type) const;
    // The units a measurement of that unit may be shown in (all of its group, or those of the
    // group's subset named groupTag for the catalogue's language) and the default among them.
    bool GetSelectableUnitTypesFromUnitTag(const QString &unitTag, const QString &groupTag,
                                           QVector<ZData::UnitType::Enum> &types,
                                           ZData::UnitType::Enum &defaultType) const;
    // The default metric and US customary units of a sensor measurement, from its "UnitType" and
    // "UnitGroup" and the unit group's defaults. False when they cannot both be found; a unit found
    // on the way is written all the same.
    bool GetUnitFormatTypesFromSensorMeasurement(int sensorID, int measurementID,
                                                 ZData::UnitType::Enum &metricUnit,
                                                 ZData::UnitType::Enum &usCustomaryUnit) const override;
    // A value v in the first unit is v x scale + offset in the second; false across groups or
    // when a unit has no scale.
    bool GetUnitScaleAndOffset(ZData::UnitType::Enum from, ZData::UnitType::Enum to, double &scale,
                               double &offset) const;

    // Turns a binary datasheet read from a sensor into a datasheet element in the vocabulary of the
    // index's "Sensor" elements. The element is the caller's, empty; false, logged, for damaged bytes.
    bool ImportRawDS(const QString &fileName, const QByteArray &bytes, QDomElement &element) const;

    // ZData::IUnitCatalogue
    QDomElement GetUnitsSection() const override;
    QString GetLocalizedUnitName(ZData::UnitType::Enum unit) const override;
    QString GetLocalizedGenericMeasurementName(ZData::GenericMeasurementType::Enum type) const override;
    QString GetLocalizedSensorMeasurementName(const QString &tag) const override;
    QString GetLocalizedMeasurementSymbolName(const QString &tag) const override;

private:
    using GroupCache = QList<QList<int>>; // group ID, then pairs of an inclusive ID range

    DatasheetManager() = default;
    ~DatasheetManager() override = default;

    enum class IndexRead { Loaded, NotFound, Damaged };
    IndexRead ReadIndex(const QString &datasheetFolder);
    QDomElement Section(const QString &name) const;
    // Hands out the section's first child of that type; type 0 never matches.
    bool FindTypedElement(const QString &section, const QString &child, int type, QDomElement &element) const;
    bool IsInGroup(GroupCache &cache, const QString &section, const QString &idsAttribute, int id, int group,
                   bool logging);
    void SortSensorSummary(int group, QList<DatasheetSummaryItem> &items);
    bool ReadSelectableUnitTypes(const QString &unitTag, const QString &groupTag,
                                 QVector<ZData::UnitType::Enum> &types, ZData::UnitType::Enum &defaultType) const;

    QString mLanguage = QStringLiteral("enu");
    QString mDatasheetPath;
    QDomDocument mDocument;
    QList<DatasheetSummaryItem> mSummary;
    QHash<int, QString> mSensorTags; // "Tag" of the first "Sensor" of each ID, filled with the index
    GroupCache mSensorGroups;
    GroupCache mInterfaceGroups;
    std::mutex mGroupMutex; // guards both caches
    // Filled with the index, as every measurement built asks for its units by tag: for each
    // "Tag", each "UnitGroup" holding such a unit with its first one, in document order.
    struct TaggedUnit {
        QDomElement mGroup;
        QDomElement mUnit;
    };
    QHash<QString, QVector<TaggedUnit>> mUnitsByTag;
    // The unit type of each tag asked for whose first candidate was not refused (a refused unit
    // warns at every look-up, so such tags are walked each time); emptied with the index.
    mutable QHash<QString, int> mUnitTypeByTag;
    // The attributes of each "Sensor" and its "Measurement" elements, by where the element starts
    // in the index's text; the element itself tells a match from another document's element.
    struct ReadElement {
        QDomElement mElement;
        ZElementAttributes mAttributes;
    };
    QHash<QPair<int, int>, ReadElement> mElementAttributes;
    // The selectable units by unit tag and group tag, as each measurement built asks them again:
    // a cache of what the index gives, emptied when the index is read.
    struct SelectableUnits {
        bool mFound = false;
        QVector<ZData::UnitType::Enum> mTypes;
        ZData::UnitType::Enum mDefault = ZData::UnitType::None;
    };
    mutable QHash<QPair<QString, QString>, SelectableUnits> mSelectableUnits;
    mutable std::mutex mSelectableMutex; // guards mSelectableUnits and mUnitTypeByTag

    static std::atomic<DatasheetManager *> sInstance;
};
