#pragma once

#include "data/core/ZDataDefs.h"

#include <QMap>
#include <QString>

// Process-wide catalogue of the hardware resources outside the program: the folders of the
// datasheets, hardware images and firmware, and the localized datasheet strings
// ("DatasheetStrings_" + language + ".txt" in the datasheet folder) that turn the language-neutral
// tags of the datasheets into texts of the current language. A tag without text shows in a marked
// form ("?tag?"). Initialised on the GUI thread; lookups come from any thread that builds hardware
// and must not overlap a running Initialize().
class ZHWResourceInfo {
public:
    static ZHWResourceInfo *Instance();

    // Reads the strings file of the current language from the datasheet folder; run after the
    // language is chosen and after the datasheet index is read.
    void Initialize();
    // Empties the maps, reads the strings from the file and names the interface types; false when
    // the file cannot be opened, which leaves every lookup with its missing-text form.
    bool BuildStringMaps(const QString &filePath);

    QString GetSensorDataSheetPath() const; // with a trailing separator
    QString GetHardwareImagePath() const;   // with a trailing separator
    QString GetFirmwarePath() const;        // absolute, with a trailing separator
    // The icon file of a sensor; empty when the index gives it no icon.
    QString GetSensorIconFileName(int sensorID) const;

    // Empty for an empty tag; "?tag%1?" when the tag has no text, ready for an ordinal.
    QString GetLocalizedSensorName(const QString &tag) const;
    QString GetLocalizedSensorName(int sensorID) const;
    // The same, but a non-empty datasheetName stands in for a name that is missing or starts with
    // "?" (the missing mark), without making the marked text first.
    QString GetLocalizedSensorName(int sensorID, const QString &datasheetName) const;
    QString GetLocalizedSensorMeasurementName(const QString &tag) const;
    QString GetLocalizedMeasurementSymbolName(const QString &tag) const;
    // Empty for an empty tag; "?tag?" when the tag has no text, but empty for "Unitless".
    QString GetLocalizedUnitName(const QString &tag) const;
    // Empty for no unit, Unitless and custom units; "?unitG:I?" when the index knows no tag for it.
    QString GetLocalizedUnitName(ZData::UnitType::Enum type) const;
    // Empty for an empty tag and, without text, for "None".
    QString GetLocalizedGenericMeasurementName(const QString &tag) const;
    QString GetLocalizedGenericMeasurementName(ZData::GenericMeasurementType::Enum type) const;
    // "IFace #" and the number when the type has no name.
    QString GetLocalizedInterfaceName(ZData::InterfaceType::Enum type) const;
    // The tag itself when it has no text.
    QString GetLocalizedInterfaceName(const QString &tag) const;
    QString GetLocalizedDescription(const QString &tag) const;

private:
    ZHWResourceInfo() = default;

    void BuildInterfaceNames();
    QString Missing(const QString &tag) const { return mMissingMark + tag + mMissingMark; }
    // The text of a tag in a section, or the tag's missing form; empty for an empty tag.
    QString Lookup(const QMap<QString, QString> &strings, const QString &tag) const;

    QMap<int, QString> mInterfaceNames; // by ZData::InterfaceType::Enum
    // One map per section of the strings file, keyed by the tag as written. An empty text counts as
    // missing.
    QMap<QString, QString> mUnitStrings;
    QMap<QString, QString> mSensorStrings;
    QMap<QString, QString> mMeasurementStrings;
    QMap<QString, QString> mGenericMeasurementStrings;
    QMap<QString, QString> mSymbolStrings;
    QMap<QString, QString> mInterfaceStrings;
    QMap<QString, QString> mDescriptionStrings;
    QString mDatasheetFolderName = QStringLiteral("Sensors");
    QString mMissingMark = QStringLiteral("?");
};
