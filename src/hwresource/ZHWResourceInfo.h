#pragma once

#include "data/core/ZDataDefs.h"

#include <QMap>
#include <QString>

// Process-wide catalogue of the hardware resources outside the program: the datasheet folder and
// the localized datasheet strings ("DatasheetStrings_" + language + ".txt") that turn the tags of the
// datasheets into texts of the current language. Initialised on the GUI thread; lookups must not
// overlap a running Initialize().
class ZHWResourceInfo {
public:
    static ZHWResourceInfo *Instance();

    // Reads the strings file of the current language from the datasheet folder; run after the
    // language is chosen and the datasheet index is read.
    void Initialize();
    // Empties the maps and reads the strings from the file; false when it cannot be opened, which
    // leaves every lookup with its missing-text form.
    bool BuildStringMaps(const QString &filePath);

    QString GetSensorDataSheetPath() const; // with a trailing separator

    // Empty for an empty tag; "?tag?" when the tag has no text, but empty for "Unitless".
    QString GetLocalizedUnitName(const QString &tag) const;
    // Empty for no unit, Unitless and custom units; "?unitG:I?" when the index knows no tag for it.
    QString GetLocalizedUnitName(ZData::UnitType::Enum type) const;

private:
    ZHWResourceInfo() = default;

    QString Missing(const QString &tag) const { return mMissingMark + tag + mMissingMark; }

    QMap<QString, QString> mUnitStrings; // section "[UnitStrings]", keyed by the tag as written
    QString mDatasheetFolderName = QStringLiteral("Sensors");
    QString mMissingMark = QStringLiteral("?");
};
