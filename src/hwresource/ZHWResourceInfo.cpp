/*
 * Loads the localized names of sensors, units, measurements and interfaces from a text file and
 * hands them out by tag, ID or type. Initialize picks the file for the locale, BuildStringMaps
 * sorts its lines into one map per section, and BuildInterfaceNames then indexes the interface
 * names by type number. Look-ups by sensor ID, unit type or generic measurement type first ask
 * DatasheetManager for the tag. A name that is not found mostly comes back as a marked text, so
 * that gaps show on screen.
 */
#include "hwresource/ZHWResourceInfo.h"

#include "hwresource/DatasheetManager.h"

#include "base/locale/ZLocaleSettings.h"
#include "base/module/ZModuleInstance.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <algorithm>

namespace {
// Longer lines are read as several lines.
constexpr qint64 sMaxLineLength = 256;

// The key of each interface type's name among the interface strings.
const struct {
    // The rows may stand in any order, since the names are stored by type. Types 25 and 26 share a
    // key and therefore a name. A type without a row gets the numbered fallback of
    // GetLocalizedInterfaceName.
    int type;
    const char *key;
} sInterfaceKeys[] = {
    {0, "NoInterface"},
    {2, "AnalogAdapter"},
    {1, "DigitalAdapter"},
    {3, "Tethrix"},
    {4, "Surgetrak"},
    {5, "Trekkon"},
    {6, "VYX"},
    {7, "ZyronLink"},
    {16, "ZyronLinkAir"},
    {25, "Zyron QMi"},
    {26, "Zyron QMi"},
    {8, "ZyronTBS"},
    {9, "KT410"},
    {10, "KT220"},
    {11, "DigitalFunctionGenerator"},
    {12, "OceanOptics"},
    {13, "UX930"},
    {22, "UX640"},
    {17, "Nimbrel2"},
    {18, "OhausBalance"},
    {19, "ForceAccel"},
    {20, "OrvekSpectrometer"},
    {21, "Polarimeter"},
    {24, "AerixHeartRate"},
    {27, "KelvoSpectrometer"},
    {1024, "Nimbrel3"},
    {1025, "AerixTemperature"},
    {1026, "AerixPH"},
    {1027, "AerixPressure"},
    {1028, "AerixForceAccel"},
    {1029, "Trackster"},
    {1030, "AerixLight"},
    {1031, "AerixVoltage"},
    {1032, "AerixCurrent"},
    {1033, "AerixConductivity"},
    {1034, "AerixCO2"},
    {1035, "AerixCurrentModule"},
    {1037, "AerixLightSource"},
    {1038, "AerixColorimeter"},
    {1036, "AerixWeather"},
    {1039, "AerixLoadCell"},
    {1040, "AerixBloodPressure"},
    {1041, "AerixRotaryMotion"},
    {1042, "AerixMotion"},
    {1043, "AerixDropCounter"},
    {1044, "AerixMagField"},
    {1046, "AerixFastRespTemp"},
};
} // namespace

ZHWResourceInfo *ZHWResourceInfo::Instance() {
    static ZHWResourceInfo sInstance;
    return &sInstance;
}

void ZHWResourceInfo::Initialize() {
    // The locale settings and the resource path must be ready before this runs. The result of the
    // load is not passed on: a file that cannot be opened shows in the debug output and in the
    // fallback names.
    const QString suffix = ZLocaleSettings::sLocaleSettingsInstance.GetCompleteFilenameSuffix();
    BuildStringMaps(GetSensorDataSheetPath() + QStringLiteral("DatasheetStrings_") + suffix +
                    QStringLiteral(".txt"));
}

bool ZHWResourceInfo::BuildStringMaps(const QString &filePath) {
    // This array and sHeaders run in parallel: the position of a header selects its map. A new
    // section needs an entry at the same position in both.
    QMap<QString, QString> *const sections[] = {
        &mUnitStrings,   &mSensorStrings,    &mMeasurementStrings, &mGenericMeasurementStrings,
        &mSymbolStrings, &mInterfaceStrings, &mDescriptionStrings};
    static const QString sHeaders[] = {
        QStringLiteral("[UnitStrings]"),        QStringLiteral("[SensorStrings]"),
        QStringLiteral("[MeasurementStrings]"), QStringLiteral("[GenericMeasurementStrings]"),
        QStringLiteral("[SymbolStrings]"),      QStringLiteral("[InterfaceStrings]"),
        QStringLiteral("[DescriptionStrings]")};
    // Emptied before the file is opened, so a failed load leaves no names from an earlier language
    // behind.
    for (QMap<QString, QString> *section : sections)
        section->clear();

    QFile file(filePath);
    const bool opened = file.open(QIODevice::ReadOnly);
    if (!opened) {
        qDebug() << "ZHWResourceInfo::BuildStringMaps: cannot open" << filePath;
    } else {
        QTextStream stream(&file);
        stream.setCodec("UTF-8");
        stream.setAutoDetectUnicode(true); // a byte-order mark selects UTF-16 or UTF-32
        QMap<QString, QString> *current = nullptr;
        while (!stream.atEnd()) {
            // An entry has to fit the line limit with its key, because the rest of a longer line
            // is treated as a line of its own.
            const QString line = stream.readLine(sMaxLineLength);
            // A header must match the whole line exactly, without spaces around it. Otherwise it
            // is skipped as a line without an equals sign, and the entries below it go to the
            // section before.
            const auto header = std::find(std::begin(sHeaders), std::end(sHeaders), line);
            if (header != std::end(sHeaders)) {
                current = sections[header - std::begin(sHeaders)];
                continue;
            }
            // The first equals sign divides key and text, so "A=b=c" stores "b=c" under "A".
            // Spaces are kept. Lines with an empty key and lines before the first header are
            // skipped, and a repeated key replaces the earlier text.
            const int equals = line.indexOf(QLatin1Char('='));
            if (equals <= 0 || !current)
                continue;
            current->insert(line.left(equals), line.mid(equals + 1));
        }
    }
    // Runs after a failed open too, as the names by type would otherwise still be those of the
    // previous load.
    BuildInterfaceNames();
    return opened;
}

void ZHWResourceInfo::BuildInterfaceNames() {
    mInterfaceNames.clear();
    for (const auto &row : sInterfaceKeys) {
        const QString key = QString::fromLatin1(row.key);
        // A key without text is entered empty, as a lookup by key would have done.
        const auto found = mInterfaceStrings.constFind(key);
        if (found == mInterfaceStrings.constEnd())
            mInterfaceStrings.insert(key, QString());
        mInterfaceNames.insert(row.type, mInterfaceStrings.value(key));
    }
}

QString ZHWResourceInfo::GetSensorDataSheetPath() const {
    const QString commonResourceDir = ZModuleInstance::GetCommonResourcePath();
    qDebug().noquote() << QStringLiteral("commonResourceDir = ") + commonResourceDir;
    qDebug().noquote() << QStringLiteral("mDatasheetFolderName = ") + mDatasheetFolderName;
    // The closing slash lets callers append a file name directly, as Initialize does.
    return commonResourceDir + QLatin1Char('/') + mDatasheetFolderName + QLatin1Char('/');
}

QString ZHWResourceInfo::GetHardwareImagePath() const {
    return QDir(ZModuleInstance::GetCommonResourcePath()).path() + QStringLiteral("/Hardware/");
}

QString ZHWResourceInfo::GetFirmwarePath() const {
    // Unlike the image path above, this one is made absolute even when the resource path is
    // relative.
    return QDir(ZModuleInstance::GetCommonResourcePath()).absolutePath() + QStringLiteral("/Firmware/");
}

QString ZHWResourceInfo::GetSensorIconFileName(int sensorID) const {
    const int iconID = DatasheetManager::instance()->FindIconID(sensorID);
    // Icon 0 stands for no icon and gives an empty name; icon 12 gives "Icon12.ico" in the
    // hardware image folder.
    if (iconID == 0)
        return QString();
    return GetHardwareImagePath() + QStringLiteral("Icon") + QString::number(iconID) + QStringLiteral(".ico");
}

QString ZHWResourceInfo::Lookup(const QMap<QString, QString> &strings, const QString &tag) const {
    // An empty tag gives an empty text without a mark. A tag whose entry exists but has no text
    // counts as missing.
    if (tag.isEmpty())
        return QString();
    const QString text = strings.value(tag);
    return text.isEmpty() ? Missing(tag) : text;
}

QString ZHWResourceInfo::GetLocalizedSensorName(const QString &tag) const {
    // An empty tag names no sensor: choosers fall back to the sensor's name, the summary leaves it
    // out.
    if (tag.isEmpty())
        return QString();
    const QString text = mSensorStrings.value(tag);
    // A missing text gives the tag and a literal "%1" between two marks, unlike the overload by
    // ID, which goes through Missing.
    return text.isEmpty() ? mMissingMark + tag + QStringLiteral("%1") + mMissingMark : text;
}

QString ZHWResourceInfo::GetLocalizedSensorName(int sensorID) const {
    const QString tag = DatasheetManager::instance()->GetSensorNameTagFromID(sensorID);
    // Without a tag the ID goes into the marked text, as "sensor" and the number, so the sensor
    // can still be identified.
    if (tag.isEmpty())
        return Missing(QStringLiteral("sensor") + QString::number(sensorID));
    const QString text = mSensorStrings.value(tag);
    return text.isEmpty() ? Missing(tag) : text;
}

QString ZHWResourceInfo::GetLocalizedSensorName(int sensorID, const QString &datasheetName) const {
    if (datasheetName.isEmpty())
        return GetLocalizedSensorName(sensorID);
    const QString tag = DatasheetManager::instance()->GetSensorNameTagFromID(sensorID);
    const QString text = tag.isEmpty() ? QString() : mSensorStrings.value(tag);
    // A text that starts with a question mark is treated like a missing one, and the name from the
    // datasheet takes its place.
    return text.isEmpty() || text.startsWith(QLatin1Char('?')) ? datasheetName : text;
}

QString ZHWResourceInfo::GetLocalizedSensorMeasurementName(const QString &tag) const {
    return Lookup(mMeasurementStrings, tag);
}

QString ZHWResourceInfo::GetLocalizedMeasurementSymbolName(const QString &tag) const {
    return Lookup(mSymbolStrings, tag);
}

QString ZHWResourceInfo::GetLocalizedUnitName(const QString &tag) const {
    // Having no text for "Unitless" is normal and gives an empty name, not a marked one. If the
    // file does supply a text, it is used.
    if (tag == QLatin1String("Unitless") && mUnitStrings.value(tag).isEmpty())
        return QString();
    return Lookup(mUnitStrings, tag);
}

QString ZHWResourceInfo::GetLocalizedUnitName(ZData::UnitType::Enum type) const {
    // These types have no name to look up, so they return before DatasheetManager is asked.
    if (type == ZData::UnitType::None || type == ZData::UnitType::Unitless ||
        ZData::UnitType::IsCustomUnitType(type))
        return QString();
    const QString tag = DatasheetManager::instance()->GetUnitTagFromUnitType(type);
    // The number is split into its upper part and its low byte: type 0x0203 without a tag is
    // marked as "unit2:3".
    if (tag.isEmpty())
        return Missing(QStringLiteral("unit") + QString::number(type >> 8) + QLatin1Char(':') +
                       QString::number(type & 0xFF));
    const QString text = mUnitStrings.value(tag);
    return text.isEmpty() ? Missing(tag) : text;
}

QString ZHWResourceInfo::GetLocalizedGenericMeasurementName(const QString &tag) const {
    // "None" is treated as "Unitless" is among the units: without a text it gives an empty name.
    if (tag == QLatin1String("None") && mGenericMeasurementStrings.value(tag).isEmpty())
        return QString();
    return Lookup(mGenericMeasurementStrings, tag);
}

QString ZHWResourceInfo::GetLocalizedGenericMeasurementName(ZData::GenericMeasurementType::Enum type) const {
    return GetLocalizedGenericMeasurementName(
        DatasheetManager::instance()->GetGenericMeasurementTagFromType(type));
}

QString ZHWResourceInfo::GetLocalizedInterfaceName(ZData::InterfaceType::Enum type) const {
    const QString name = mInterfaceNames.value(type);
    // Covers both a type missing from the table and one whose key has no text; type 99 gives
    // "IFace #99".
    return name.isEmpty() ? QStringLiteral("IFace #") + QString::number(type) : name;
}

QString ZHWResourceInfo::GetLocalizedInterfaceName(const QString &tag) const {
    const QString text = mInterfaceStrings.value(tag);
    // Here the tag itself stands in for a missing text, without a mark.
    return text.isEmpty() ? tag : text;
}

QString ZHWResourceInfo::GetLocalizedDescription(const QString &tag) const {
    return Lookup(mDescriptionStrings, tag);
}
