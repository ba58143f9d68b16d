#include "hwresource/ZHWResourceInfo.h"

#include "hwresource/DatasheetManager.h"

#include "base/locale/ZLocaleSettings.h"
#include "base/module/ZModuleInstance.h"

#include <QDebug>
#include <QFile>
#include <QTextStream>

namespace {
// Longer lines are read as several lines.
constexpr qint64 sMaxLineLength = 256;

enum class Section { None, Units, Other };

Section SectionOf(const QString &line, bool *isHeader) {
    static const QStringList sOtherHeaders = {QStringLiteral("[SensorStrings]"),
                                              QStringLiteral("[MeasurementStrings]"),
                                              QStringLiteral("[GenericMeasurementStrings]"),
                                              QStringLiteral("[SymbolStrings]"),
                                              QStringLiteral("[InterfaceStrings]"),
                                              QStringLiteral("[DescriptionStrings]")};
    *isHeader = true;
    if (line == QLatin1String("[UnitStrings]"))
        return Section::Units;
    if (sOtherHeaders.contains(line))
        return Section::Other;
    *isHeader = false;
    return Section::None;
}
} // namespace

ZHWResourceInfo *ZHWResourceInfo::Instance() {
    static ZHWResourceInfo sInstance;
    return &sInstance;
}

void ZHWResourceInfo::Initialize() {
    const QString suffix = ZLocaleSettings::sLocaleSettingsInstance.GetCompleteFilenameSuffix();
    BuildStringMaps(GetSensorDataSheetPath() + QStringLiteral("DatasheetStrings_") + suffix +
                    QStringLiteral(".txt"));
}

bool ZHWResourceInfo::BuildStringMaps(const QString &filePath) {
    mUnitStrings.clear();
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "ZHWResourceInfo::BuildStringMaps: cannot open" << filePath;
        return false;
    }
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    stream.setAutoDetectUnicode(true); // a byte-order mark selects UTF-16 or UTF-32
    Section current = Section::None;
    while (!stream.atEnd()) {
        const QString line = stream.readLine(sMaxLineLength);
        bool isHeader = false;
        const Section section = SectionOf(line, &isHeader);
        if (isHeader) {
            current = section;
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0 || current != Section::Units)
            continue;
        mUnitStrings.insert(line.left(equals), line.mid(equals + 1));
    }
    return true;
}

QString ZHWResourceInfo::GetSensorDataSheetPath() const {
    const QString commonResourceDir = ZModuleInstance::GetCommonResourcePath();
    qDebug().noquote() << QStringLiteral("commonResourceDir = ") + commonResourceDir;
    qDebug().noquote() << QStringLiteral("mDatasheetFolderName = ") + mDatasheetFolderName;
    return commonResourceDir + QLatin1Char('/') + mDatasheetFolderName + QLatin1Char('/');
}

QString ZHWResourceInfo::GetLocalizedUnitName(const QString &tag) const {
    if (tag.isEmpty())
        return QString();
    const QString text = mUnitStrings.value(tag);
    if (!text.isEmpty())
        return text;
    if (tag == QLatin1String("Unitless"))
        return QString();
    return Missing(tag);
}

QString ZHWResourceInfo::GetLocalizedUnitName(ZData::UnitType::Enum type) const {
    if (type == ZData::UnitType::None || type == ZData::UnitType::Unitless ||
        ZData::UnitType::IsCustomUnitType(type))
        return QString();
    const QString tag = DatasheetManager::instance()->GetUnitTagFromUnitType(type);
    if (tag.isEmpty())
        return Missing(QStringLiteral("unit") + QString::number(type >> 8) + QLatin1Char(':') +
                       QString::number(type & 0xFF));
    const QString text = mUnitStrings.value(tag);
    return text.isEmpty() ? Missing(tag) : text;
}
