#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

// Turns string identifiers into the texts of the current language, read once at start-up from
// that language's string table among the resources; also builds resource paths of icons and
// holds the calculator's function names in several languages.
// One process-wide instance, sInstance. The tables are written only by the loads at start-up on
// the GUI thread; afterwards lookups from any thread are safe without a lock.
class ZResourceManager {
public:
    ZResourceManager();
    virtual ~ZResourceManager();

    static ZResourceManager sInstance;

    // Empties the string table and loads "<module>_<language suffix>.txt" from the resources'
    // "Strings" folder; false when the file cannot be opened (the table then stays empty).
    bool LoadLanguageResources(const QString &module);
    // "bad resource ID" for an identifier the table lacks.
    QString LoadStringResource(unsigned int id) const;

    // The resource root, then baseName, "_" + suffix when addSuffix, "." + extension.
    static QString BuildResourceFileName(const QString &baseName, const QString &extension,
                                         const QString &suffix, bool addSuffix);
    static QString GetPathToIconResource(const QString &name);

    // Adds the optional "<module>_calc_tokens.txt" to what is loaded; false without that file or
    // without its "LanguagePairs" header.
    bool LoadCalculatorTokenResources(const QString &module);
    int GetNumCalculatorTokenIDs() const;
    QList<unsigned short> GetLanguageIDList() const;
    // One name per language of the language list; a short list repeats its last name.
    QStringList GetCalculatorTokenListByID(unsigned int id) const;
    // Empty, with id untouched, for an index out of range. Callers rely on no order.
    QStringList GetCalculatorTokenListByIndex(int index, unsigned int &id) const;
    int GetNumCalculatorLegacyTokens() const;
    bool GetCalculatorLegacyTokenByIndex(int index, QString &currentName, unsigned short &languageID,
                                         QString &legacyName) const;

    // Shows each text's identifier name after it; set by the application before loading.
    bool mDebug = false;

private:
    struct LegacyToken {
        int id;
        unsigned short languageID;
        QString name;
    };

    QHash<int, QString> mStrings;
    QList<unsigned short> mLanguageIDs;
    QHash<unsigned int, QStringList> mTokens;
    std::vector<LegacyToken> mLegacyTokens;
};
