/*
 * Parses tab-separated text files into lookup tables and answers queries from them. The language
 * load fills a hash from number to text, with placeholder characters already replaced, so a lookup
 * is a single hash search. The calculator load first needs a header line naming the languages,
 * because the name columns of the lines after it are matched to languages by position. Legacy
 * names are kept apart from the current ones and joined to them by identifier only when asked for.
 * A query made before the loads finds empty tables.
 */
#include "base/locale/ZResourceManager.h"

#include "base/locale/ZAvailableLanguageResource.h"
#include "base/locale/ZLocaleSettings.h"
#include "base/module/ZModuleInstance.h"
#include "base/strings/QStringHelper.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <iterator>

ZResourceManager ZResourceManager::sInstance;

namespace {

const QChar sZeroWidthSpace(0x200B);
// A table entry is one line, so a real line feed would end it; this visible symbol stands in for
// the break until the text is stored.
const QChar sVisibleLineFeed(0x240A);

// Only the first character counts: a line that begins with a space before the slash is still
// parsed as data.
bool IsSkippedLine(const QString &line) {
    return line.isEmpty() || line.startsWith(QLatin1Char('/'));
}

} // namespace

ZResourceManager::ZResourceManager() = default;

ZResourceManager::~ZResourceManager() = default;

QString ZResourceManager::BuildResourceFileName(const QString &baseName, const QString &extension,
                                                const QString &suffix, bool addSuffix) {
    QString path = ZModuleInstance::GetResourcePath().path() + QDir::separator() + baseName;
    if (addSuffix)
        path += QLatin1Char('_') + suffix;
    return path + QLatin1Char('.') + extension;
}

QString ZResourceManager::GetPathToIconResource(const QString &name) {
    return ZModuleInstance::GetResourcePath().path() + QDir::separator() + QStringLiteral("Images") +
           QDir::separator() + name;
}

bool ZResourceManager::LoadLanguageResources(const QString &module) {
    // Clearing comes before the file is opened, so a failed load leaves no texts of the previous
    // language behind.
    mStrings.clear();
    const QString suffix = ZLocaleSettings::sLocaleSettingsInstance.GetCompleteFilenameSuffix();
    const QString path = BuildResourceFileName(QStringLiteral("Strings") + QDir::separator() + module,
                                               QStringLiteral("txt"), suffix, true);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning() << "ZResourceManager::LoadLanguageResources: cannot open" << path;
        return false;
    }
    // The tables are UTF-16 with a byte-order mark; the mark decides, UTF-8 otherwise.
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    stream.setAutoDetectUnicode(true);

    // Thai marks word breaks with "~"; elsewhere it stands for a right-to-left mark, which the
    // Arabic table puts around the parts of number formats.
    const QChar tilde = suffix == QLatin1String("tha") ? sZeroWidthSpace : QStringHelper::mRightToLeftMarker;
    while (!stream.atEnd()) {
        const QString line = stream.readLine();
        if (IsSkippedLine(line))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        // The layout is name, number, text. Two fields give an empty text; a tab inside the text
        // makes a fourth field, and the line is dropped.
        if (fields.size() != 2 && fields.size() != 3)
            continue;
        const int id = fields.at(1).trimmed().toInt(); // 0 when it does not parse
        QString text = fields.size() == 3 ? fields.at(2) : QString();
        text.replace(QLatin1Char('~'), tilde);
        text.replace(sVisibleLineFeed, QLatin1Char('\n'));
        // Added after the replacements, so the identifier name is shown exactly as the file has
        // it.
        if (mDebug)
            text += QLatin1Char('(') + fields.at(0) + QLatin1Char(')');
        // Inserting replaces, so the last line with a given number wins.
        mStrings.insert(id, text);
    }
    return true;
}

QString ZResourceManager::LoadStringResource(unsigned int id) const {
    const auto found = mStrings.constFind(static_cast<int>(id));
    if (found == mStrings.constEnd())
        return QStringLiteral("bad resource ID");
    return *found;
}

bool ZResourceManager::LoadCalculatorTokenResources(const QString &module) {
    const QString path = BuildResourceFileName(QStringLiteral("Strings") + QDir::separator() + module +
                                                   QStringLiteral("_calc_tokens"),
                                               QStringLiteral("txt"), QString(), false);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false; // optional: the calculator then knows its built-in names only
    // A byte-order mark decides; without one the file is taken as UTF-8, the encoding of Linux
    // systems, rather than whatever the C library's locale happens to be.
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    stream.setAutoDetectUnicode(true);

    QStringList header;
    // Lines ahead of the header are read and dropped, token lines included. The stream is left
    // just after the header, where the token loop goes on.
    while (header.isEmpty() && !stream.atEnd()) {
        const QString line = stream.readLine();
        if (IsSkippedLine(line))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.first() == QLatin1String("LanguagePairs"))
            header = fields;
    }
    if (header.isEmpty()) {
        qWarning() << "ZResourceManager::LoadCalculatorTokenResources: no language header in" << path;
        return false;
    }
    QList<unsigned short> fileLanguages;
    for (int i = 1; i < header.size(); ++i) {
        const QStringList pair = header.at(i).split(QLatin1Char(','));
        if (pair.size() != 2)
            continue;
        ZAvailableLanguageResource language;
        // Both halves of a pair are hexadecimal: "0c,01" gives 12 and 1.
        language.mPrimaryLanguage = static_cast<int32_t>(pair.at(0).trimmed().toUInt(nullptr, 16));
        language.mSubLanguage = static_cast<int32_t>(pair.at(1).trimmed().toUInt(nullptr, 16));
        fileLanguages.append(language.GetLanguageID());
    }
    if (fileLanguages.isEmpty()) {
        qWarning() << "ZResourceManager::LoadCalculatorTokenResources: no languages in" << path;
        return false;
    }
    // Appended only once the header has proved usable, so a load that fails leaves the language
    // list unchanged. A further successful load extends the list.
    mLanguageIDs += fileLanguages;

    while (!stream.atEnd()) {
        const QString line = stream.readLine();
        if (IsSkippedLine(line))
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() < 3)
            continue;
        if (fields.at(0).startsWith(QLatin1String("STR_CALCULATOR_FUNCTION_TOKEN"))) {
            // The names start at the third column; a later line with the same identifier replaces
            // the whole list.
            mTokens.insert(fields.at(1).trimmed().toUInt(), fields.mid(2));
        } else if (fields.at(0).startsWith(QLatin1String("STR_RB19_CALCULATOR_FUNCTION_TOKEN"))) {
            const int id = fields.at(1).trimmed().toInt();
            // Columns follow this file's header; names beyond its languages belong to none.
            const int count = std::min(fields.size() - 2, fileLanguages.size());
            // With three languages in the header and six fields in the line there are four names,
            // and min(4, 3) keeps the first three. An empty cell is passed over without shifting
            // the names after it, since k indexes both lists.
            for (int k = 0; k < count; ++k) {
                const QString &name = fields.at(k + 2);
                if (!name.isEmpty())
                    mLegacyTokens.push_back({id, fileLanguages.at(k), name});
            }
        }
    }
    return true;
}

int ZResourceManager::GetNumCalculatorTokenIDs() const {
    return mTokens.size();
}

QList<unsigned short> ZResourceManager::GetLanguageIDList() const {
    return mLanguageIDs;
}

QStringList ZResourceManager::GetCalculatorTokenListByID(unsigned int id) const {
    QStringList names = mTokens.value(id);
    // An identifier without an entry yields an empty list, which has no last name to repeat.
    if (names.isEmpty())
        return names;
    // With three names and five languages, the third name is appended twice. The padding goes into
    // the returned list; the table keeps the short one.
    const QString last = names.last();
    while (names.size() < mLanguageIDs.size())
        names.append(last);
    return names;
}

QStringList ZResourceManager::GetCalculatorTokenListByIndex(int index, unsigned int &id) const {
    if (index < 0 || index >= mTokens.size())
        return QStringList();
    // Hash iterators advance one entry at a time, so the cost grows with index. An index names the
    // same entry only as long as the table is not changed.
    const auto entry = std::next(mTokens.constBegin(), index);
    id = entry.key();
    return GetCalculatorTokenListByID(id);
}

int ZResourceManager::GetNumCalculatorLegacyTokens() const {
    return static_cast<int>(mLegacyTokens.size());
}

bool ZResourceManager::GetCalculatorLegacyTokenByIndex(int index, QString &currentName,
                                                       unsigned short &languageID,
                                                       QString &legacyName) const {
    if (index < 0 || static_cast<size_t>(index) >= mLegacyTokens.size())
        return false;
    const LegacyToken &token = mLegacyTokens.at(static_cast<size_t>(index));
    // A legacy name whose identifier has no current names also gives false, so a caller looping
    // over the indexes must go on after a false rather than stop. The output arguments are written
    // only on success.
    const auto names = mTokens.constFind(static_cast<unsigned int>(token.id));
    if (names == mTokens.constEnd() || names->isEmpty())
        return false;
    // This is the name in the first column, whatever language the legacy name belongs to.
    currentName = names->first();
    languageID = token.languageID;
    legacyName = token.name;
    return true;
}
