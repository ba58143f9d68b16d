/*
 * Builds lookup tables from the catalogue's units section and answers questions about unit groups,
 * defaults and convertibility. A unit's number is its group times 256 plus its place in the group,
 * so masking off the low byte gives the group's base unit. Initialize reads the catalogue, which
 * must be set before it, and fills the static maps that the lookups use. The sensor defaults ask
 * the catalogue directly and fall back on those maps.
 */
#include "data/core/ZUnitManager.h"

#include "data/measurements/UnitInfo.h"

#include "data/core/IUnitCatalogue.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QHash>

// Atomic, so the pointer can be set and read from different threads. The maps below are plain and
// must not be read while Initialize fills them.
std::atomic<ZData::IUnitCatalogue *> ZUnitManager::sCatalogue{nullptr};
QMap<ZData::UnitType::Enum, ZUnitManager::UnitConversionInfo> ZUnitManager::mUnitInfoList;
QMap<ZData::UnitType::Enum, ZData::UnitType::Enum> ZUnitManager::mUnitMetricMap;
QMap<ZData::UnitType::Enum, ZData::UnitType::Enum> ZUnitManager::mUnitUSCustomaryMap;

namespace {
constexpr int sCustomBaseUnit = 0x8000;
constexpr int sTimeBaseUnit = 256;       // Seconds
// Unit 0 of group 31: 31 * 256 = 7936.
constexpr int sFrequencyBaseUnit = 7936; // Hertz
constexpr int sMaxUnitsPerGroup = 20;

ZData::UnitType::Enum AsUnit(int value) {
    return static_cast<ZData::UnitType::Enum>(value);
}

// Records the group default named by the attribute, unless it is the base unit itself (the lookups
// fall back to the base unit anyway) or names a tag that no unit has.
void RecordDefault(const QDomElement &group, const QString &attribute, const QHash<QString, int> &tags,
                   QMap<ZData::UnitType::Enum, ZData::UnitType::Enum> &map) {
    if (!group.hasAttribute(attribute))
        return;
    const auto found = tags.constFind(group.attribute(attribute));
    if (found == tags.constEnd())
        return;
    const ZData::UnitType::Enum unit = AsUnit(found.value());
    // The key comes from the unit found, not from the group element, because the tags also cover
    // the groups read earlier.
    const ZData::UnitType::Enum base = ZUnitManager::GetUnitGroupBaseUnit(unit);
    if (unit != base)
        map.insert(base, unit);
}
} // namespace

bool ZUnitManager::UnitTypeOf(const QDomElement &group, const QDomElement &unit, int &type) {
    // The largest group whose units fit a 32-bit int: 0x7FFFFF * 256 + 0xFF = 0x7FFFFFFF.
    constexpr int maxGroup = 0x7FFFFF;
    constexpr int maxUnit = 0xFF;
    bool groupRead = false;
    bool unitRead = false;
    const int groupID = group.attribute(QStringLiteral("ID")).toInt(&groupRead);
    const int unitID = unit.attribute(QStringLiteral("ID")).toInt(&unitRead);
    if (!groupRead || !unitRead || groupID < 0 || groupID > maxGroup || unitID < 0 || unitID > maxUnit) {
        qWarning() << "ZUnitManager::UnitTypeOf: refused unit ID" << unit.attribute(QStringLiteral("ID"))
                   << "in unit group" << group.attribute(QStringLiteral("ID"));
        return false;
    }
    // Group 1 with unit 2 gives 258. The output is written on success only, so a refused unit
    // leaves the caller's number as it was.
    type = groupID * 256 + unitID;
    return true;
}

void ZUnitManager::SetUnitCatalogue(ZData::IUnitCatalogue *catalogue) {
    sCatalogue = catalogue;
}

ZData::IUnitCatalogue *ZUnitManager::GetUnitCatalogue() {
    return sCatalogue;
}

void ZUnitManager::Initialize() {
    // Start from nothing, so that initialising again cannot mix the units of two indexes.
    mUnitInfoList.clear();
    mUnitMetricMap.clear();
    mUnitUSCustomaryMap.clear();

    // Read once, so that the null test and the call use the same pointer even if another catalogue
    // is set meanwhile.
    const ZData::IUnitCatalogue *catalogue = sCatalogue;
    const QDomElement units = catalogue ? catalogue->GetUnitsSection() : QDomElement();
    if (units.isNull())
        qWarning()
            << "ZUnitManager::Initialize: the datasheet index has no units; only custom units are known";

    // One tag map for all groups: a later unit with the same tag replaces an earlier one.
    QHash<QString, int> tags;
    for (QDomElement group = units.firstChildElement(QStringLiteral("UnitGroup")); !group.isNull();
         group = group.nextSiblingElement(QStringLiteral("UnitGroup"))) {
        for (QDomElement unit = group.firstChildElement(QStringLiteral("Unit")); !unit.isNull();
             unit = unit.nextSiblingElement(QStringLiteral("Unit"))) {
            int value = 0;
            // Only the refused unit is left out; the rest of its group still loads.
            if (!UnitTypeOf(group, unit, value))
                continue;
            const ZData::UnitType::Enum type = AsUnit(value);
            tags.insert(unit.attribute(QStringLiteral("Tag")), type);
            mUnitInfoList.insert(type,
                                 UnitConversionInfo{type, unit.attribute(QStringLiteral("Scale")).toDouble(),
                                                    unit.attribute(QStringLiteral("Offset")).toDouble()});
        }
        // Follows the loop over the group's units, because a default is found by its tag and that
        // tag must have been recorded first.
        RecordDefault(group, QStringLiteral("Default"), tags, mUnitMetricMap);
        RecordDefault(group, QStringLiteral("USDefault"), tags, mUnitUSCustomaryMap);
    }
    // Inserted whether or not there is an index, and last, so that it replaces an index unit of
    // the same number. Scale 1 and offset 0 leave a number unchanged.
    mUnitInfoList.insert(AsUnit(sCustomBaseUnit), UnitConversionInfo{AsUnit(sCustomBaseUnit), 1.0, 0.0});
}

ZData::UnitType::Enum ZUnitManager::GetUnitGroupBaseUnit(ZData::UnitType::Enum u) {
    if (ZData::UnitType::IsCustomUnitType(u))
        return ZData::UnitType::None;
    // Clears the place within the group: 258 & 0xFF00 = 256.
    return AsUnit(u & 0xFF00);
}

ZUnitManager::UnitConversionInfo ZUnitManager::GetUnitInfo(ZData::UnitType::Enum u) {
    // An unknown unit gives a default-made info, not an error.
    return mUnitInfoList.value(u, UnitConversionInfo{});
}

// Walks the group from its unit 0, whichever member u is: for 258 it tries 256, 257, 258 and so
// on, up to 275. The first number without a unit ends the list, so units after a gap are not
// listed. Without a catalogue the units are still listed, with null names.
void ZUnitManager::GetUnitInfoListForMeasurement(ZData::UnitType::Enum u, QList<ZData::UnitInfo> &list) {
    list.clear();
    const ZData::IUnitCatalogue *catalogue = sCatalogue;
    for (int i = 0; i < sMaxUnitsPerGroup; ++i) {
        const ZData::UnitType::Enum candidate = AsUnit((u & 0xFF00) + i);
        const auto found = mUnitInfoList.constFind(candidate);
        if (found == mUnitInfoList.constEnd() || found->mUnitType == ZData::UnitType::None)
            break;
        list.append(
            ZData::UnitInfo(candidate, catalogue ? catalogue->GetLocalizedUnitName(candidate) : QString()));
    }
}

ZData::UnitType::Enum ZUnitManager::GetDefaultMetricUnit(ZData::UnitType::Enum u) {
    const ZData::UnitType::Enum base = GetUnitGroupBaseUnit(u);
    return mUnitMetricMap.value(base, base);
}

ZData::UnitType::Enum ZUnitManager::GetDefaultUSCustomaryUnit(ZData::UnitType::Enum u) {
    const ZData::UnitType::Enum base = GetUnitGroupBaseUnit(u);
    return mUnitUSCustomaryMap.value(base, base);
}

ZData::UnitType::Enum ZUnitManager::GetDefaultMetricSensorMeasurementUnit(int sensorID, int measurementID,
                                                                          ZData::UnitType::Enum u) {
    ZData::UnitType::Enum metric = ZData::UnitType::None;
    ZData::UnitType::Enum usCustomary = ZData::UnitType::None;
    const ZData::IUnitCatalogue *catalogue = sCatalogue;
    // The catalogue's answer for this sensor measurement comes first; the group default serves
    // when there is no catalogue or it has no answer.
    if (catalogue &&
        catalogue->GetUnitFormatTypesFromSensorMeasurement(sensorID, measurementID, metric, usCustomary))
        return metric;
    return GetDefaultMetricUnit(u);
}

ZData::UnitType::Enum ZUnitManager::GetDefaultUSCustomarySensorMeasurementUnit(int sensorID,
                                                                               int measurementID,
                                                                               ZData::UnitType::Enum u) {
    ZData::UnitType::Enum metric = ZData::UnitType::None;
    ZData::UnitType::Enum usCustomary = ZData::UnitType::None;
    const ZData::IUnitCatalogue *catalogue = sCatalogue;
    // The same query as in the metric lookup fills both units at once; here the other one is
    // returned.
    if (catalogue &&
        catalogue->GetUnitFormatTypesFromSensorMeasurement(sensorID, measurementID, metric, usCustomary))
        return usCustomary;
    return GetDefaultUSCustomaryUnit(u);
}

bool ZUnitManager::UnitsAreInSameGroup(ZData::UnitType::Enum a, ZData::UnitType::Enum b) {
    // A custom unit shares a group with no unit, not even with itself.
    if (a < 0 || b < 0 || ZData::UnitType::IsCustomUnitType(a) || ZData::UnitType::IsCustomUnitType(b))
        return false;
    // The exclusive or keeps the bits that differ: 256 and 258 differ by 2, which the mask
    // removes, so they match; 256 and 7936 leave 0x1E00, so they do not.
    return ((a ^ b) & 0xFF00) == 0;
}

bool ZUnitManager::UnitsAreConvertable(ZData::UnitType::Enum a, ZData::UnitType::Enum b) {
    if (UnitsAreInSameGroup(a, b))
        return true;
    const ZData::UnitType::Enum baseA = GetUnitGroupBaseUnit(a);
    const ZData::UnitType::Enum baseB = GetUnitGroupBaseUnit(b);
    // Time and frequency are the one pair convertible across groups, in either direction.
    // Comparing base units lets any member qualify: 258 and 7936 pass because their bases are 256
    // and 7936.
    return (baseA == sTimeBaseUnit && baseB == sFrequencyBaseUnit) ||
           (baseA == sFrequencyBaseUnit && baseB == sTimeBaseUnit);
}
