#include "base/locale/ZSystemLocaleProvider.h"

#include <QtGlobal>

ZSystemLocaleProvider::~ZSystemLocaleProvider() = default;

QStringList ZSystemLocaleProvider::GetPreferredLanguages() const {
    return PreferredLanguagesFromEnvironment();
}

QLocale ZSystemLocaleProvider::GetSystemLocale() const {
    return QLocale::system();
}

QStringList ZSystemLocaleProvider::PreferredLanguagesFromEnvironment() {
    QStringList result;
    const auto append = [&result](const QString &posixName) {
        const QString name = NormalizeLocaleName(posixName);
        if (!name.isEmpty() && !result.contains(name))
            result.append(name);
    };

    // LANGUAGE is a priority list; the locale itself follows as the last choice.
    const QString languageList = qEnvironmentVariable("LANGUAGE");
    for (const QString &entry : languageList.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        append(entry);
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty()) {
            append(value);
            break;
        }
    }
    return result;
}

QString ZSystemLocaleProvider::NormalizeLocaleName(const QString &posixName) {
    QString name = posixName.trimmed();
    const int modifier = name.indexOf(QLatin1Char('@'));
    if (modifier >= 0)
        name.truncate(modifier);
    const int codeset = name.indexOf(QLatin1Char('.'));
    if (codeset >= 0)
        name.truncate(codeset);
    name.replace(QLatin1Char('_'), QLatin1Char('-'));
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX"))
        return QString();

    const int dash = name.indexOf(QLatin1Char('-'));
    if (dash < 0)
        return name.toLower();
    const QString language = name.left(dash).toLower();
    const QString region = name.mid(dash + 1);
    const QString regional = language + QLatin1Char('-') + region;
    // The regional forms that choose a language of their own; other regions fall back to the
    // language, so a German user on de_DE gets German rather than the default.
    static const char *const sRegionalForms[] = {"en-US", "es-ES", "es-419", "fr-CA", "pt-BR", "pt-PT"};
    for (const char *form : sRegionalForms) {
        if (regional == QLatin1String(form))
            return regional;
    }
    return language;
}
