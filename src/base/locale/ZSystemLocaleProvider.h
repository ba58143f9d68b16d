#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

// Tells the locale settings what the user asked of the operating system: the preferred
// user-interface languages and the locale whose number conventions apply. The default reads the
// POSIX environment; tests install their own through ZLocaleSettings::SetSystemLocaleProvider.
// Used on the GUI thread while the locale settings initialise.
class ZSystemLocaleProvider {
public:
    ZSystemLocaleProvider() = default;
    virtual ~ZSystemLocaleProvider();

    // Most preferred first, in the forms the language table matches ("en", "pt-PT", "es-419").
    virtual QStringList GetPreferredLanguages() const;
    virtual QLocale GetSystemLocale() const;

    // The entries of LANGUAGE (a colon-separated list), then the first set one of LC_ALL,
    // LC_MESSAGES and LANG; the C and POSIX locales name no language and are left out.
    static QStringList PreferredLanguagesFromEnvironment();

    // "pt_PT.UTF-8" gives "pt-PT"; a region the table does not tell apart is dropped, so
    // "de_DE.UTF-8" gives "de". Empty for the C and POSIX locales.
    static QString NormalizeLocaleName(const QString &posixName);
};
