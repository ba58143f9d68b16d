#pragma once
#include "base/locale/ZAvailableLanguageResource.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class ZSystemLocaleProvider;

// Chooses the language of the user interface and the number, date and time conventions that
// go with it. The languages on offer are the string tables among the resources; the choice
// follows an explicit code, else the system's preferred language, else English.
// One process-wide instance, sLocaleSettingsInstance: initialised on the GUI thread at start-up,
// then only read (also from worker threads), so it takes no lock.
class ZLocaleSettings {
public:
    ZLocaleSettings();
    virtual ~ZLocaleSettings();

    static ZLocaleSettings sLocaleSettingsInstance;

    // Discovers the string tables and chooses the application language; may be run again.
    void Initialize(const QString &languageCode, bool useSystemNumberFormats);
    void GetSystemSettings();
    bool ExtractLanguageDefinitionFromFile(const QString &path, ZAvailableLanguageResource &out);

    void SetLanguageCode(const QString &code);
    bool ChangeSelectedLanguageByAbbreviation(const QString &abbreviation);
    bool ChangeSelectedLanguageByIndex(unsigned long index);
    bool FindBestLanguageMatch(const QString &abbreviation);

    QString GetApplicationDecimalPoint() const { return mApplicationResource.mDecimalPoint; }
    QString GetApplicationNumericSeperator() const { return mApplicationResource.mNumericSeparator; }
    QString GetApplicationArgumentSeparator() const {
        return mApplicationResource.mFunctionArgumentSeparator;
    }
    QString GetApplicationHoursMinutesSeparator() const {
        return mApplicationResource.mHoursMinutesSeparator;
    }
    QString GetApplicationMinutesSecondsSeparator() const {
        return mApplicationResource.mMinutesSecondsSeparator;
    }
    QString GetApplicationNumericDateSeparator() const { return mApplicationResource.mNumericDateSeparator; }
    QString GetApplicationDateComponentOrder() const { return mApplicationResource.mDateComponentOrder; }
    QString GetApplicationNonEuropeanNumerals() const { return mApplicationResource.mNonEuropeanNumerals; }
    bool GetApplication24HourClock() const { return mApplicationResource.m24HourClock; }
    bool GetApplicationUsesEuropeanNumerals() const { return mApplicationResource.mUsesEuropeanNumerals; }
    bool GetApplicationUsesRightToLeftLayout() const { return mApplicationResource.mRightToLeftLayout; }
    unsigned short GetApplicationLanguageID() const { return mApplicationResource.GetLanguageID(); }
    QString GetApplicationLanguageAbbreviation() const { return mApplicationResource.mAbbreviation; }
    // Localized files (string table, datasheet strings, firmware texts) carry this suffix.
    QString GetCompleteFilenameSuffix() const { return mApplicationResource.mAbbreviation; }
    // Arabic writes powers of ten only in the "x10" form.
    bool GetApplicationUsesX10ExponentialNotationOnly() const;

    // Empty for an index out of range.
    QString GetLanguageAbbreviation(int index) const;
    // Fills names with one display name per available language; returns the selected index.
    unsigned long GetAvailablePrimaryLanguageNames(QStringList &names, bool useDescription2) const;

    bool ReadSavedSensorMeasurementNamesFromFile() const { return mReadSavedSensorMeasurementNames; }
    void SetReadSavedSensorMeasurementNamesFromFile(bool read) { mReadSavedSensorMeasurementNames = read; }

    // Replaces the source of the system's languages and number conventions; null restores the
    // environment. Takes effect at the next Initialize or GetSystemSettings.
    void SetSystemLocaleProvider(std::unique_ptr<ZSystemLocaleProvider> provider);

private:
    int FindAbbreviation(const QString &abbreviation) const;

    ZAvailableLanguageResource mSystemResource;
    QVector<ZAvailableLanguageResource> mAvailableLanguages; // sorted by description
    unsigned long mSelectedIndex = static_cast<unsigned long>(-1);
    ZAvailableLanguageResource mApplicationResource;
    bool mReadSavedSensorMeasurementNames = true;
    std::unique_ptr<ZSystemLocaleProvider> mProvider;
};
