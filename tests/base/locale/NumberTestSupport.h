#pragma once

#include "base/MessageCapture.h"
#include "base/locale/StringTableFiles.h"
#include "base/locale/ZLocaleSettings.h"
#include "base/locale/ZNumberFormatter.h"
#include "base/locale/FixedSystemLocale.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Assigns the English texts that the application takes from its string table when the language
// loads; the previous texts come back afterwards.
class EnglishNumberTexts {
public:
    EnglishNumberTexts() {
        for (Entry &entry : Entries()) {
            mSaved.push_back(entry.symbol->Get());
            *entry.symbol = QString::fromUtf8(entry.english);
        }
    }
    ~EnglishNumberTexts() {
        int i = 0;
        for (Entry &entry : Entries())
            *entry.symbol = mSaved[i++];
    }
    EnglishNumberTexts(const EnglishNumberTexts &) = delete;
    EnglishNumberTexts &operator=(const EnglishNumberTexts &) = delete;

private:
    struct Entry {
        ZNumberSymbol<QString> *symbol;
        const char *english;
    };
    static std::vector<Entry> Entries() {
        return {{&ZNumberFormatter::mPositiveSign, "+"},
                {&ZNumberFormatter::mNegativeSign, "-"},
                {&ZNumberFormatter::mScientificExponentSign, "E"},
                {&ZNumberFormatter::mMultiplicationXSign, "x"},
                {&ZNumberFormatter::mMultiplicationStarSign, "*"},
                {&ZNumberFormatter::mPositiveInfinity, u8"∞"},
                {&ZNumberFormatter::mNegativeInfinity, u8"-∞"},
                {&ZNumberFormatter::mNotANumber, "NAN"},
                {&ZNumberFormatter::mScientificStar10ToTheFormat, "%1*10%2"},
                {&ZNumberFormatter::mScientificX10ToTheFormat, "%1x10%2"},
                {&ZNumberFormatter::mScientificENotationFormat, "%1E%2"},
                {&ZNumberFormatter::mExponentionSign, "^"}};
    }
    std::vector<QString> mSaved;
};

// Makes one of the shipped languages the application language, on a system with the given number
// conventions, and refreshes the formatter's shared texts. Afterwards the program's own resources
// and the environment's system settings come back.
class ScopedApplicationLanguage {
public:
    ScopedApplicationLanguage(const QString &abbreviation, const QLocale &system)
        : ScopedApplicationLanguage(LanguageHeaderOf(abbreviation), system) {}
    // A language of the given header, which need not be one of the shipped ones.
    ScopedApplicationLanguage(const LanguageHeader &header, const QLocale &system) {
        const QString abbreviation = QString::fromUtf8(header.abbreviation);
        WriteStringTable(mRoot->StringsFile(QStringLiteral("Test_%1.txt").arg(abbreviation)), header.Lines());
        ZLocaleSettings &settings = ZLocaleSettings::sLocaleSettingsInstance;
        settings.SetSystemLocaleProvider(
            std::make_unique<FixedSystemLocale>(QStringList{system.bcp47Name()}, system));
        MessageCapture quiet;
        settings.Initialize(abbreviation, true);
        ZNumberFormatter::UpdateCurrentLocaleSettings();
    }
    ~ScopedApplicationLanguage() {
        ZLocaleSettings &settings = ZLocaleSettings::sLocaleSettingsInstance;
        settings.SetSystemLocaleProvider(nullptr);
        mRoot.reset();
        MessageCapture quiet;
        settings.Initialize(QString(), true);
        ZNumberFormatter::UpdateCurrentLocaleSettings();
    }
    ScopedApplicationLanguage(const ScopedApplicationLanguage &) = delete;
    ScopedApplicationLanguage &operator=(const ScopedApplicationLanguage &) = delete;

    bool IsValid() const { return mRoot && mRoot->IsValid(); }

private:
    std::unique_ptr<TemporaryResourceRoot> mRoot = std::make_unique<TemporaryResourceRoot>();
};

// An Arabic system with Arabic-Indic digits and the Arabic decimal separator U+066B.
inline QLocale ArabicSystemLocale() {
    return QLocale(QLocale::Arabic, QLocale::Egypt);
}
