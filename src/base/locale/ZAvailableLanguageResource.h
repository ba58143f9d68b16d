#pragma once

#include <QString>

#include <cstdint>

// One language the user interface can be shown in: the header keys of a string table, or the
// conventions of the operating system. A plain value; ZLocaleSettings keeps the list of them
// and a copy of the chosen one.
class ZAvailableLanguageResource {
public:
    ZAvailableLanguageResource() = default;
    ZAvailableLanguageResource(const ZAvailableLanguageResource &) = default;
    ZAvailableLanguageResource &operator=(const ZAvailableLanguageResource &) = default;
    virtual ~ZAvailableLanguageResource();

    // Takes the number conventions (decimal point, separators, digits) from other.
    bool CopyLocaleFormatStrings(const ZAvailableLanguageResource &other);

    // The primary language in the low ten bits, the sub-language above, cut to 16 bits; the
    // calculator's token file numbers its languages the same way.
    unsigned short GetLanguageID() const;

    QString mFilePath;
    int32_t mPrimaryLanguage = 0;
    int32_t mSubLanguage = 0;
    QString mDescription;
    QString mDescription2;
    QString mAbbreviation;
    QString mDecimalPoint;
    QString mNumericSeparator;
    QString mFunctionArgumentSeparator;
    QString mHoursMinutesSeparator;
    QString mMinutesSecondsSeparator;
    QString mNumericDateSeparator;
    QString mDateComponentOrder;
    bool m24HourClock = false;
    bool mUsesEuropeanNumerals = true;
    QString mNonEuropeanNumerals;
    bool mRightToLeftLayout = false;
};
