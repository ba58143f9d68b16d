/*
 * Serves the sensor, unit, group, output and interface data of datasheets.xml to the rest of the
 * program. ReadIndex parses the file and builds lookup tables by sensor ID, source position and
 * unit tag; SummarizeSensors then makes the sensor list that the datasheet, icon and summary
 * queries search, so it has to run before them. Group ranges and unit answers are worked out on
 * first request and kept in caches guarded by mutexes. The single instance also registers itself
 * with ZUnitManager as its unit catalogue.
 */
#include "hwresource/DatasheetManager.h"

#include "hwresource/DataSheet.h"
#include "hwresource/NameValuePairVector.h"
#include "hwresource/ZHWResourceInfo.h"

#include "data/core/ZUnitManager.h"

#include <QDebug>
#include <QDomElement>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <cmath>

// Atomic because instance() reads it before taking the lock.
std::atomic<DatasheetManager *> DatasheetManager::sInstance{nullptr};

namespace {
// Deletes the catalogue when the program ends.
struct InstanceReleaser {
    ~InstanceReleaser() { DatasheetManager::ReleaseInstance(); }
} sReleaser;

// Guards creating and releasing the catalogue.
std::mutex sInstanceMutex;

const QString sID = QStringLiteral("ID");
const QString sTag = QStringLiteral("Tag");

// Group 19 lists these sensors first, in this order; group 20 these.
const int sGroup19Priority[] = {23015, 23005, 23001, 23002, 23003, 23006, 23011, 23004, 23019,
                                23007, 23018, 23010, 23008, 23050, 23052, 23051, 23053};
const int sGroup20Priority[] = {23050, 23052, 23051, 23053};
constexpr int sSingleRankGroup = 16;

// Place of the ID in the list, or the list's length when it is absent, which sorts such sensors
// behind the listed ones. In group 19, 23001 gives 2 and an unlisted ID gives 17.
template <std::size_t N> int PriorityOf(const int (&list)[N], int sensorID) {
    const auto found = std::find(std::begin(list), std::end(list), sensorID);
    return found == std::end(list) ? int(N) : int(found - std::begin(list));
}

// Children of one name, in document order.
template <typename Visit> void ForEachChild(const QDomElement &parent, const QString &name, Visit visit) {
    for (QDomElement child = parent.firstChildElement(name); !child.isNull();
         child = child.nextSiblingElement(name)) {
        // The visitor returns false to stop the walk and true to go on.
        if (!visit(child))
            return;
    }
}

QDomElement FirstChildWith(const QDomElement &parent, const QString &name, const QString &attribute,
                           const QString &value) {
    // Stays null when no child matches, which callers test with isNull.
    QDomElement found;
    ForEachChild(parent, name, [&](const QDomElement &child) {
        if (child.attribute(attribute) != value)
            return true;
        found = child;
        return false;
    });
    return found;
}

// The first child of that name whose "ID" reads as the number (a missing "ID" reads as 0).
QDomElement FirstChildWithID(const QDomElement &parent, const QString &name, int id) {
    QDomElement found;
    ForEachChild(parent, name, [&](const QDomElement &child) {
        if (child.attribute(sID).toInt() != id)
            return true;
        found = child;
        return false;
    });
    return found;
}

// A search for the default units of a measurement. Tags, once found, hold for the rest of the
// search; the units are written as they are resolved.
struct UnitDefaults {
    UnitDefaults(ZData::UnitType::Enum &metricUnit, ZData::UnitType::Enum &usCustomaryUnit)
        : mMetricUnit(metricUnit)
        , mUSCustomaryUnit(usCustomaryUnit) {}

    // References to the caller's variables: one of them may already be written when the search
    // ends without finding both.
    ZData::UnitType::Enum &mMetricUnit;
    ZData::UnitType::Enum &mUSCustomaryUnit;
    // An empty tag means not found yet, which is what lets the later fallbacks fill it.
    QString mMetricTag;
    QString mUSTag;
    bool mMetricFound = false;
    bool mUSFound = false;

    // Looks at every unit tagged unitTag; true once both units are resolved.
    bool SearchUnits(const QDomElement &units, const QString &unitTag, const QString &groupTag) {
        // The same unit tag can occur in several groups. The search goes on through them until
        // both units are known, carrying over whatever an earlier group settled.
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
                // A subset without a locale serves metric and, while nothing better is known, US
                // units too; a "usc" subset overrides the US tag in either order. With plain "m"
                // and usc "ft", the result is metric "m" and US "ft" whichever comes first.
                if (!subset.hasAttribute(QStringLiteral("Locale"))) {
                    mMetricTag = subset.attribute(deflt);
                    if (mUSTag.isEmpty())
                        mUSTag = subset.attribute(deflt);
                } else if (subset.attribute(QStringLiteral("Locale")) == QLatin1String("usc")) {
                    mUSTag = subset.attribute(deflt);
                }
            }
        }
        // The two fallbacks differ: US units look at "USDefault" alone, so a group with just
        // "Default" gives its first unit as the US one.
        if (mUSTag.isEmpty() && group.hasAttribute(QStringLiteral("USDefault")))
            mUSTag = group.attribute(QStringLiteral("USDefault"));
        if (mMetricTag.isEmpty() && group.hasAttribute(deflt))
            mMetricTag = group.attribute(deflt);

        const QDomElement first = group.firstChildElement(QStringLiteral("Unit"));
        int type = 0;
        // The first unit stands in for a tag that is still empty, provided its type can be worked
        // out.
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
            // One unit may serve as both defaults, so the two cases are tested separately. A tag
            // without a matching unit leaves its side unresolved, and SearchUnits moves on.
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

// Public access to ZUnitManager's rule, so that the helpers outside the class and the lookups
// inside it form unit types the same way.
bool DatasheetManager::UnitTypeOf(const QDomElement &group, const QDomElement &unit, int &type) {
    return ZUnitManager::UnitTypeOf(group, unit, type);
}

DatasheetManager *DatasheetManager::instance() {
    // The usual call gets by without the lock. The second test under the lock keeps two threads
    // that both saw null from creating two catalogues.
    DatasheetManager *manager = sInstance;
    if (manager)
        return manager;
    std::scoped_lock lock(sInstanceMutex);
    if (!sInstance) {
        sInstance = new DatasheetManager;
        ZUnitManager::SetUnitCatalogue(sInstance);
    }
    return sInstance;
}

void DatasheetManager::ReleaseInstance() {
    std::scoped_lock lock(sInstanceMutex);
    // Taking the pointer out first makes a repeated call harmless, as deleting null does nothing.
    // ZUnitManager is detached before the deletion, and only if it still points at this catalogue.
    // Pointers obtained from instance() are dead afterwards.
    DatasheetManager *manager = sInstance.exchange(nullptr);
    if (manager && ZUnitManager::GetUnitCatalogue() == manager)
        ZUnitManager::SetUnitCatalogue(nullptr);
    delete manager;
}

bool DatasheetManager::LoadIndex(const QString &datasheetFolder) {
    // The root stays null until a parse has succeeded, so a failed attempt can be repeated. Once
    // the index is loaded, the folder argument is ignored.
    if (!mDocument.documentElement().isNull())
        return true; // the index is read once per run
    return ReadIndex(datasheetFolder) == IndexRead::Loaded;
}

DatasheetManager::IndexRead DatasheetManager::ReadIndex(const QString &datasheetFolder) {
    mDatasheetPath = datasheetFolder;
    qDebug().noquote() << QStringLiteral("mDatasheetPath = ") + mDatasheetPath;
    // The name is appended without a separator, so the folder has to end with one: "data/" gives
    // "data/datasheets.xml".
    QFile file(mDatasheetPath + QStringLiteral("datasheets.xml"));
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "datasheets.xml file not found";
        return IndexRead::NotFound;
    }
    QString error;
    int line = 0;
    int column = 0;
    // Parsed into a local document, so a damaged file leaves the current index and its tables as
    // they were.
    QDomDocument document;
    if (!document.setContent(&file, &error, &line, &column)) {
        qWarning() << "DatasheetManager::LoadIndex: cannot parse" << file.fileName() << "line" << line
                   << "column" << column << ":" << error;
        return IndexRead::Damaged;
    }
    mDocument = document;
    {
        // The cached unit answers came from the previous document and must not outlive it.
        std::scoped_lock lock(mSelectableMutex);
        mSelectableUnits.clear();
        mUnitTypeByTag.clear();
    }
    // Every sensor built asks its name tag: one pass here instead of a walk of the index each time.
    mSensorTags.clear();
    ForEachChild(Section(QStringLiteral("Sensors")), QStringLiteral("Sensor"),
                 [this](const QDomElement &sensor) {
                     const int id = sensor.attribute(sID).toInt();
                     // The first sensor with an ID wins, as it would in a walk of the document.
                     if (!mSensorTags.contains(id))
                         mSensorTags.insert(id, sensor.attribute(sTag));
                     return true;
                 });
    // Keyed by where the element starts in the file, which is unique within one parsed document.
    // The element is stored too, so that GetElementAttributes can refuse one from another document
    // that starts at the same place.
    mElementAttributes.clear();
    ForEachChild(Section(QStringLiteral("Sensors")), QStringLiteral("Sensor"), [this](const QDomElement &sensor) {
        mElementAttributes.insert({sensor.lineNumber(), sensor.columnNumber()},
                                  ReadElement{sensor, ZElementAttributes(sensor)});
        ForEachChild(sensor, QStringLiteral("Measurement"), [this](const QDomElement &measurement) {
            mElementAttributes.insert({measurement.lineNumber(), measurement.columnNumber()},
                                      ReadElement{measurement, ZElementAttributes(measurement)});
            return true;
        });
        return true;
    });
    mUnitsByTag.clear();
    ForEachChild(GetUnitsSection(), QStringLiteral("UnitGroup"), [this](const QDomElement &group) {
        // Fresh for each group: a tag listed twice in one group counts once there, but the same
        // tag in another group adds a further entry. The entries under a tag therefore follow the
        // order of the groups.
        QSet<QString> seen;
        ForEachChild(group, QStringLiteral("Unit"), [&](const QDomElement &unit) {
            const QString tag = unit.attribute(sTag);
            if (!seen.contains(tag)) {
                seen.insert(tag);
                mUnitsByTag[tag].append(TaggedUnit{group, unit});
            }
            return true;
        });
        return true;
    });
    return IndexRead::Loaded;
}

int DatasheetManager::SummarizeSensors() {
    mSummary.clear();
    if (mDocument.documentElement().isNull()) {
        ZHWResourceInfo *resources = ZHWResourceInfo::Instance();
        // Resources are also initialized when the file exists but cannot be parsed; a file that
        // could not be opened is the one case that skips it. Without an index the walk below finds
        // nothing and the count is 0.
        if (ReadIndex(resources->GetSensorDataSheetPath()) != IndexRead::NotFound)
            resources->Initialize();
    }
    const ZHWResourceInfo *resources = ZHWResourceInfo::Instance();
    ForEachChild(
        Section(QStringLiteral("Sensors")), QStringLiteral("Sensor"), [&](const QDomElement &sensor) {
            DatasheetSummaryItem item;
            item.mSensorID = sensor.attribute(sID, QStringLiteral("0")).toInt();
            item.mIconID = sensor.attribute(QStringLiteral("IconID")).toInt();
            item.mName = resources->GetLocalizedSensorName(sensor.attribute(sTag));
            item.mListName =
                resources->GetLocalizedSensorName(sensor.attribute(QStringLiteral("ListNameTag")));
            if (item.mListName.isEmpty())
                item.mListName = item.mName;
            // GetVersion reads four characters without looking for an end, so a shorter text is
            // padded with zeros and a longer one cut.
            char version[4] = {};
            const QByteArray versionText = sensor.attribute(QStringLiteral("Version")).toLatin1().left(4);
            std::copy(versionText.cbegin(), versionText.cend(), version);
            item.mVersion = DataSheet::GetVersion(version);
            item.mNumInputs = sensor.attribute(QStringLiteral("NumInputs"), QStringLiteral("1")).toInt();
            item.mFileName = sensor.attribute(QStringLiteral("FileName"));
            // A shared handle into the index, not a copy, so changes made through it change the
            // index itself.
            item.mElement = sensor;
            // Sensors without an ID or a localized name are left out of the summary, and so out of
            // the lookups built on it.
            if (item.mSensorID != 0 && !item.mName.isEmpty())
                mSummary.append(item);
            return true;
        });
    return mSummary.size();
}

bool DatasheetManager::GetDatasheet(int sensorID, QDomElement &element) const {
    // Searches the summary, not the index, so nothing is found before SummarizeSensors has run. On
    // failure the caller's element is left alone.
    const DatasheetSummaryItem *item = FindSummaryItem(sensorID);
    if (!item)
        return false;
    element = item->mElement;
    return true;
}

const DatasheetSummaryItem *DatasheetManager::FindSummaryItem(int sensorID) const {
    for (const DatasheetSummaryItem &item : mSummary) {
        // The returned pointer leads into mSummary and is invalid once the summary is rebuilt.
        if (item.mSensorID == sensorID)
            return &item;
    }
    return nullptr;
}

int DatasheetManager::FindIconID(int sensorID) const {
    const DatasheetSummaryItem *item = FindSummaryItem(sensorID);
    return item ? item->mIconID : 0;
}

void DatasheetManager::GetSensorSummary(int group, QList<DatasheetSummaryItem> &items) {
    // Collected and sorted apart, so entries the caller already had keep their place in front.
    QList<DatasheetSummaryItem> found;
    for (const DatasheetSummaryItem &item : std::as_const(mSummary)) {
        if (IsSensorInGroup(item.mSensorID, group))
            found.append(item);
    }
    SortSensorSummary(group, found);
    items.append(found);
}

void DatasheetManager::GetSensorSummary(int group, NameValuePairVector &items) {
    QList<DatasheetSummaryItem> found;
    GetSensorSummary(group, found);
    for (const DatasheetSummaryItem &item : std::as_const(found))
        items.AddItem(item.mName, item.mSensorID);
}

void DatasheetManager::SortSensorSummary(int group, QList<DatasheetSummaryItem> &items) {
    struct Key {
        int priority; // place in the group's own list; past its end for the rest
        int rank;     // 1 for group 16, else the number of inputs + 1
        QString name; // without a leading '?'
        DatasheetSummaryItem item;
    };
    // The keys are worked out once per sensor before sorting, since the group test takes a lock
    // and may parse the index, too much to repeat in every comparison.
    std::vector<Key> keys;
    keys.reserve(size_t(items.size()));
    for (const DatasheetSummaryItem &item : std::as_const(items)) {
        const int priority = group == 19   ? PriorityOf(sGroup19Priority, item.mSensorID)
                             : group == 20 ? PriorityOf(sGroup20Priority, item.mSensorID)
                                           : 0;
        // A member of group 16 gets rank 1, ahead of a one-input sensor outside it, which gets 2.
        const int rank = IsSensorInGroup(item.mSensorID, sSingleRankGroup) ? 1 : item.mNumInputs + 1;
        QString name = item.mName;
        // One leading '?' is dropped for sorting alone; the item keeps its name as it is.
        if (name.startsWith(QLatin1Char('?')))
            name.remove(0, 1);
        keys.push_back(Key{priority, rank, name, item});
    }
    // Group 19 keeps the rest in summary order; every other group sorts it by rank and name.
    const bool defaultOrder = group != 19;
    std::stable_sort(keys.begin(), keys.end(), [defaultOrder](const Key &a, const Key &b) {
        if (a.priority != b.priority)
            return a.priority < b.priority;
        // Reporting neither as smaller makes the stable sort leave the two in their present order.
        if (!defaultOrder)
            return false;
        if (a.rank != b.rank)
            return a.rank < b.rank;
        return a.name < b.name;
    });
    items.clear();
    for (const Key &key : keys)
        items.append(key.item);
}

bool DatasheetManager::IsSensorInGroup(int sensorID, int group) {
    return IsInGroup(mSensorGroups, QStringLiteral("SensorGroups"), QStringLiteral("SensorIDs"), sensorID,
                     group, true);
}

bool DatasheetManager::IsInterfaceInGroup(int interfaceType, int group) {
    return IsInGroup(mInterfaceGroups, QStringLiteral("InterfaceGroups"), QStringLiteral("InterfaceIDs"),
                     interfaceType, group, false);
}

bool DatasheetManager::IsInGroup(GroupCache &cache, const QString &section, const QString &idsAttribute,
                                 int id, int group, bool logging) {
    const auto contains = [id](const QList<int> &ranges) {
        // A cached list is the group number followed by pairs of inclusive bounds, so the pairs
        // start at index 1. "20-29,35" in group 7 is kept as 7, 20, 29, 35, 35: ID 25 is inside
        // and 30 is not.
        for (int i = 1; i + 1 < ranges.size(); i += 2) {
            if (ranges[i] <= id && id <= ranges[i + 1])
                return true;
        }
        return false;
    };
    {
        std::scoped_lock lock(mGroupMutex);
        for (const QList<int> &ranges : std::as_const(cache)) {
            // first() needs a non-empty list, which holds because each cached list begins with its
            // group number.
            if (ranges.first() == group)
                return contains(ranges);
        }
    }

    // Parsed outside the lock: the index is only read. A group that fails is parsed again next time.
    const auto fail = [logging](const QString &message) {
        if (logging)
            qDebug().noquote() << message;
        return false;
    };
    const QDomElement found = FirstChildWithID(Section(section), QStringLiteral("Group"), group);
    if (found.isNull())
        return fail(QString::asprintf("Could not find sensor Group ID %d", group));
    const QStringList items = found.attribute(idsAttribute).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (items.isEmpty())
        return fail(QString::asprintf("Sensor Group ID %d was empty", group));
    QList<int> ranges{group};
    for (int i = 0; i < items.size(); ++i) {
        // A lone number is a range of one. Empty parts are skipped, so "5-" and "-5" both read as
        // 5, and negative IDs cannot be expressed; "1-2-3" is refused together with the whole
        // group.
        const QStringList parts = items[i].split(QLatin1Char('-'), Qt::SkipEmptyParts);
        if (parts.isEmpty() || parts.size() > 2)
            return fail(QString::asprintf("Sensor Group ID %d, item %d format was invalid", group, i));
        int bounds[2] = {0, 0};
        for (int p = 0; p < parts.size(); ++p) {
            bool ok = false;
            bounds[p] = parts[p].toInt(&ok);
            if (!ok)
                return fail(QString::asprintf("Sensor Group ID %d, item %d number was invalid", group, i));
        }
        ranges << bounds[0] << (parts.size() == 2 ? bounds[1] : bounds[0]);
    }
    {
        std::scoped_lock lock(mGroupMutex);
        // Another thread may have parsed the same group since the first look, so it is checked
        // again to keep one list per group.
        const bool cached = std::any_of(cache.cbegin(), cache.cend(),
                                        [group](const QList<int> &r) { return r.first() == group; });
        if (!cached)
            cache.append(ranges);
    }
    return contains(ranges);
}

QString DatasheetManager::GetSensorNameTagFromID(int sensorID) const {
    // Gives an empty string for an unknown sensor.
    return mSensorTags.value(sensorID);
}

ZElementAttributes DatasheetManager::GetElementAttributes(const QDomElement &element) const {
    const auto found = mElementAttributes.constFind({element.lineNumber(), element.columnNumber()});
    // The position alone is not proof, as an element of another document can share it. Elements
    // not in the table have their attributes read afresh.
    if (found != mElementAttributes.cend() && found->mElement == element)
        return found->mAttributes;
    return ZElementAttributes(element);
}

int DatasheetManager::GetGenericMeasurementTypeFromTag(const QString &tag) const {
    const QDomElement found = FirstChildWith(Section(QStringLiteral("GenericMeasurements")),
                                             QStringLiteral("Measurement"), sTag, tag);
    // -1 marks an unknown tag, because 0 is what a found measurement without a numeric ID returns.
    return found.isNull() ? -1 : found.attribute(sID).toInt();
}

QString DatasheetManager::GetGenericMeasurementTagFromType(int type) const {
    return FirstChildWithID(Section(QStringLiteral("GenericMeasurements")), QStringLiteral("Measurement"),
                            type)
        .attribute(sTag);
}

bool DatasheetManager::GetGenericMeasurementLists(QStringList &tags, QList<int> &ids) const {
    // The two lists run in parallel: the tag and the ID at one index belong to the same
    // measurement. Earlier contents are dropped even if nothing is found.
    tags.clear();
    ids.clear();
    ForEachChild(Section(QStringLiteral("GenericMeasurements")), QStringLiteral("Measurement"),
                 [&](const QDomElement &measurement) {
                     tags.append(measurement.attribute(sTag));
                     ids.append(measurement.attribute(sID).toInt());
                     return true;
                 });
    return !ids.isEmpty();
}

bool DatasheetManager::FindTypedElement(const QString &section, const QString &child, int type,
                                        QDomElement &element) const {
    // Type 0 is refused up front, since an entry with an absent or unreadable ID would match it.
    // The caller's element changes only on success.
    if (type == 0)
        return false;
    const QDomElement found = FirstChildWithID(Section(section), child, type);
    if (found.isNull())
        return false;
    element = found;
    return true;
}

bool DatasheetManager::GetOutputDatasheet(int type, QDomElement &element) const {
    return FindTypedElement(QStringLiteral("Outputs"), QStringLiteral("Output"), type, element);
}

bool DatasheetManager::GetInterfaceDatasheet(int type, QDomElement &element) const {
    return FindTypedElement(QStringLiteral("Interfaces"), QStringLiteral("Interface"), type, element);
}

QDomElement DatasheetManager::GetUnitsSection() const {
    return Section(QStringLiteral("Units"));
}

QString DatasheetManager::GetLocalizedUnitName(ZData::UnitType::Enum unit) const {
    return ZHWResourceInfo::Instance()->GetLocalizedUnitName(unit);
}

QString DatasheetManager::GetLocalizedGenericMeasurementName(ZData::GenericMeasurementType::Enum type) const {
    return ZHWResourceInfo::Instance()->GetLocalizedGenericMeasurementName(type);
}

QString DatasheetManager::GetLocalizedSensorMeasurementName(const QString &tag) const {
    return ZHWResourceInfo::Instance()->GetLocalizedSensorMeasurementName(tag);
}

QString DatasheetManager::GetLocalizedMeasurementSymbolName(const QString &tag) const {
    return ZHWResourceInfo::Instance()->GetLocalizedMeasurementSymbolName(tag);
}

QDomElement DatasheetManager::Section(const QString &name) const {
    // Null before the index is loaded or when the section does not exist. Searches for children of
    // a null element find nothing, so callers need no test of their own.
    return mDocument.documentElement().firstChildElement(name);
}

QString DatasheetManager::GetUnitTagFromUnitType(int type) const {
    // A unit type holds the group ID above the low byte and the unit ID in it: 0x0305 is unit 5 of
    // group 3. If no unit fits, the tag returned is empty.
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
    // One search object serves all matching measurements, so a default found through one is kept
    // while the next supplies the other. The outputs can be partly written even when the result is
    // false.
    UnitDefaults found(metricUnit, usCustomaryUnit);
    const QDomElement sensors = Section(QStringLiteral("Sensors"));
    for (QDomElement sensor = sensors.firstChildElement(QStringLiteral("Sensor")); !sensor.isNull();
         sensor = sensor.nextSiblingElement(QStringLiteral("Sensor"))) {
        if (sensor.attribute(id).toInt() != sensorID)
            continue;
        for (QDomElement measurement = sensor.firstChildElement(QStringLiteral("Measurement"));
             !measurement.isNull();
             measurement = measurement.nextSiblingElement(QStringLiteral("Measurement"))) {
            // The measurement's "UnitType" is the tag of a unit, and its "UnitGroup" names a
            // subset within that unit's group.
            if (measurement.attribute(id).toInt() == measurementID &&
                found.SearchUnits(units, measurement.attribute(QStringLiteral("UnitType")),
                                  measurement.attribute(QStringLiteral("UnitGroup"))))
                return true;
        }
    }
    return false;
}

int DatasheetManager::GetUnitTypeFromUnitTag(const QString &tag) const {
    {
        std::scoped_lock lock(mSelectableMutex);
        const auto known = mUnitTypeByTag.constFind(tag);
        if (known != mUnitTypeByTag.cend())
            return known.value();
    }
    // A tag the index does not know returns -1 without being cached, as this table already answers
    // it with a single lookup.
    const auto found = mUnitsByTag.constFind(tag);
    if (found == mUnitsByTag.cend())
        return -1;
    int type = -1;
    // An answer is cached only if the first candidate was accepted. After a refusal the next call
    // tries the candidates again from the start.
    bool refused = false;
    for (const TaggedUnit &candidate : found.value()) {
        if (UnitTypeOf(candidate.mGroup, candidate.mUnit, type)) // a refused unit is passed over
            break;
        refused = true;
    }
    if (!refused) {
        std::scoped_lock lock(mSelectableMutex);
        mUnitTypeByTag.insert(tag, type);
    }
    return type;
}

bool DatasheetManager::GetSelectableUnitTypesFromUnitTag(const QString &unitTag, const QString &groupTag,
                                                         QVector<ZData::UnitType::Enum> &types,
                                                         ZData::UnitType::Enum &defaultType) const {
    const QPair<QString, QString> key(unitTag, groupTag);
    {
        // Failures are cached as well, through mFound, so a tag without units is not searched for
        // again.
        std::scoped_lock lock(mSelectableMutex);
        const auto found = mSelectableUnits.constFind(key);
        if (found != mSelectableUnits.cend()) {
            types = found->mTypes;
            defaultType = found->mDefault;
            return found->mFound;
        }
    }
    // Read outside the lock: the index is only read.
    SelectableUnits read;
    read.mFound = ReadSelectableUnitTypes(unitTag, groupTag, read.mTypes, read.mDefault);
    types = read.mTypes;
    defaultType = read.mDefault;
    std::scoped_lock lock(mSelectableMutex);
    // Two threads may read the same key at once; the later insert just replaces the earlier entry.
    mSelectableUnits.insert(key, read);
    return read.mFound;
}

bool DatasheetManager::ReadSelectableUnitTypes(const QString &unitTag, const QString &groupTag,
                                               QVector<ZData::UnitType::Enum> &types,
                                               ZData::UnitType::Enum &defaultType) const {
    defaultType = ZData::UnitType::None;
    types.clear();
    const auto found = mUnitsByTag.constFind(unitTag);
    if (found == mUnitsByTag.cend() || found.value().isEmpty())
        return false;
    // When several groups hold the tag, the first one in the index decides.
    const QDomElement group = found.value().first().mGroup;
    if (group.isNull())
        return false;

    QString defaultTag = group.attribute(QStringLiteral("Default"));
    QStringList allowed;
    if (!groupTag.isEmpty()) {
        // A subset for the catalogue's language wins over one for every language.
        QDomElement chosen;
        ForEachChild(group, QStringLiteral("Group"), [&](const QDomElement &subset) {
            if (subset.attribute(sTag) != groupTag)
                return true;
            const QStringList locales =
                subset.attribute(QStringLiteral("Locale")).split(QLatin1Char(','), Qt::SkipEmptyParts);
            // The walk covers every subset because a later one for the language replaces a general
            // one chosen before, while a general one is taken only if nothing is chosen yet. With
            // language "de", a subset for "en,de" wins over one without locales in either order.
            if (locales.contains(mLanguage) || (locales.isEmpty() && chosen.isNull()))
                chosen = subset;
            return true;
        });
        if (!chosen.isNull()) {
            allowed = chosen.attribute(QStringLiteral("Units")).split(QLatin1Char(','), Qt::SkipEmptyParts);
            // The default is sought from the narrowest source outward: the chosen subset, then the
            // group, then the requested unit itself.
            if (!chosen.attribute(QStringLiteral("Default")).isEmpty())
                defaultTag = chosen.attribute(QStringLiteral("Default"));
        }
    }
    if (defaultTag.isEmpty())
        defaultTag = unitTag;
    ForEachChild(group, QStringLiteral("Unit"), [&](const QDomElement &unit) {
        int value = 0;
        if (!UnitTypeOf(group, unit, value))
            return true;
        const auto type = static_cast<ZData::UnitType::Enum>(value);
        const QString tag = unit.attribute(sTag);
        // Tested before the allowed list, so the default can be a unit that is not among the
        // returned types. It stays None if no usable unit has the default tag.
        if (tag == defaultTag)
            defaultType = type;
        // An empty allowed list means no restriction and returns the whole group.
        if (allowed.isEmpty() || allowed.contains(tag))
            types.append(type);
        return true;
    });
    return true;
}

bool DatasheetManager::GetUnitScaleAndOffset(ZData::UnitType::Enum from, ZData::UnitType::Enum to,
                                             double &scale, double &offset) const {
    const int groupID = from >> 8;
    // Types are converted only within one unit group, the part above the low byte.
    if (groupID != (to >> 8))
        return false;
    // The same unit needs no index, so this works even before one is loaded.
    if ((from & 0xFF) == (to & 0xFF)) {
        scale = 1.0;
        offset = 0.0;
        return true;
    }
    const QDomElement group = FirstChildWithID(GetUnitsSection(), QStringLiteral("UnitGroup"), groupID);
    if (group.isNull())
        return false;
    double scaleFrom = 0.0, offsetFrom = 0.0, scaleTo = 0.0, offsetTo = 0.0;
    ForEachChild(group, QStringLiteral("Unit"), [&](const QDomElement &unit) {
        const int id = unit.attribute(sID).toInt();
        // An absent or unreadable attribute converts to 0, which the check after the walk turns
        // into a failure for scales and which simply means no shift for offsets.
        const double unitScale = unit.attribute(QStringLiteral("Scale")).toDouble();
        const double unitOffset = unit.attribute(QStringLiteral("Offset")).toDouble();
        if (id == (to & 0xFF)) {
            scaleTo = unitScale;
            offsetTo = unitOffset;
        }
        if (id == (from & 0xFF)) {
            scaleFrom = unitScale;
            offsetFrom = unitOffset;
        }
        return true;
    });
    // No conversion through a missing, zero or non-finite scale.
    if (scaleFrom == 0.0 || scaleTo == 0.0 || !std::isfinite(scaleFrom) || !std::isfinite(scaleTo))
        return false;
    // Fits units stored as base * Scale + Offset, with the result applied as value * scale +
    // offset. From a unit with scale 1 and offset 0 to one with 1.8 and 32, this gives 1.8 and 32,
    // so 100 becomes 212. The opposite direction gives about 0.5556 and -17.78, which takes 212
    // back to 100.
    scale = scaleTo / scaleFrom;
    offset = offsetTo - offsetFrom * scale;
    return true;
}
