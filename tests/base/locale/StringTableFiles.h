/*
 * Builds string tables on disk for tests and points the program at them. A LanguageHeader turns
 * its fourteen texts into table lines, WriteStringTable encodes such lines into a file, and
 * TemporaryResourceRoot supplies the folder and swaps the ZModuleInstance path and module name
 * while it lives. The order is to construct the root, check IsValid, write the tables, and then
 * let the code under test load them. The path and module name are shared by the whole process, so
 * the root has to outlive that loading.
 */
#pragma once

#include "base/MessageCapture.h"
#include "base/module/ZModuleInstance.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Writes string tables as the program ships them: UTF-16 little-endian with a byte-order mark and
// CR LF line ends (or UTF-8 without a mark, which the readers accept too).
inline bool WriteStringTable(const QString &path, const QStringList &lines, bool utf16 = true) {
    // Every line gets its own CR LF, the last one included, so an empty list still writes one bare
    // line end.
    const QString text = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    QByteArray bytes;
    if (utf16) {
        bytes = QByteArray("\xFF\xFE", 2);
        // Goes through UTF-16 code units, low byte first on any host: U+066B becomes 6B 06. A
        // character beyond U+FFFF is two units here and needs no special case.
        for (const QChar c : text) {
            bytes.append(static_cast<char>(c.unicode() & 0xFF));
            bytes.append(static_cast<char>(c.unicode() >> 8));
        }
    } else {
        bytes = text.toUtf8();
    }
    // Opened without the Text flag, so the line ends reach the disk as built on every platform.
    // The folder must exist already, since QFile creates none; a failed open or a short write
    // gives false.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The header keys of one language, as its table writes them.
struct LanguageHeader {
    // The order counts twice: sLanguageHeaders fills these by position, and Lines lists them
    // beside its keys. The pointers own nothing, so the texts must outlive the header; Lines reads
    // them as UTF-8.
    const char *abbreviation, *primary, *sub, *description, *description2, *decimalPoint, *numericSeparator,
        *argumentSeparator, *hoursMinutes, *minutesSeconds, *dateSeparator, *dateOrder, *clock24,
        *rightToLeft;

    QStringList Lines() const {
        // Entry i here names entry i of values. Swapping two entries in one array would still
        // compile and put a text under the wrong key.
        const char *const keys[] = {"STR_NATIVE_LANGUAGE_ABBREVIATION",
                                    "STR_PRIMARY_LANGUAGE_ID",
                                    "STR_SUB_LANGUAGE_ID",
                                    "STR_NATIVE_LANGUAGE_DESCRIPTION",
                                    "STR_NATIVE_LANGUAGE_DESCRIPTION2",
                                    "STR_DECIMAL_POINT",
                                    "STR_NUMERIC_SEPERATOR",
                                    "STR_FUNCTION_ARGUMENT_SEPARATOR",
                                    "STR_HOURS_MINUTES_SEPARATOR",
                                    "STR_MINUTES_SECONDS_SEPARATOR",
                                    "STR_NUMERIC_DATE_SEPARATOR",
                                    "STR_DEFAULT_DATE_COMPONENT_ORDER",
                                    "STR_24_HOUR_CLOCK_BOOLEAN",
                                    "STR_UI_LAYOUT_RIGHT_TO_LEFT"};
        const char *const values[] = {
            abbreviation,     primary,           sub,          description,    description2,  decimalPoint,
            numericSeparator, argumentSeparator, hoursMinutes, minutesSeconds, dateSeparator, dateOrder,
            clock24,          rightToLeft};
        QStringList lines{QStringLiteral("// Language header")};
        // The bound is the length of both arrays, so a new field needs a key, a value and a higher
        // bound together. For enu the first pass gives STR_NATIVE_LANGUAGE_ABBREVIATION, a tab, a
        // space, 5000, a tab and enu; the last pass carries 5013. The value is put in last, so a
        // %1 within it would stay as text.
        for (int i = 0; i < 14; ++i)
            lines
                << QStringLiteral("%1\t %2\t%3").arg(keys[i]).arg(5000 + i).arg(QString::fromUtf8(values[i]));
        return lines;
    }
};

// The header keys of the 28 languages the program is translated into.
inline const LanguageHeader sLanguageHeaders[] = {
    {u8"arx", "0x01", "0x03", u8"العربية", u8"العربية", u8".", u8",", u8"،", u8":", u8":", u8"/",
     u8"DD_MM_YYYY", u8"True", u8"True"},
    {u8"ces", "0x05", "0x01", u8"česky", u8"Česky", u8".", u8",", u8",", u8":", u8":", u8"/", u8"MM_DD_YYYY",
     u8"FALSE", u8"Chyba"},
    {u8"chx", "0x04", "0x01", u8"中文 (繁體)", u8"中文 (繁體)", u8".", u8",", u8",", u8":", u8":", u8"/",
     u8"YYYY_MM_DD", u8"True", u8"False"},
    {u8"chz", "0x04", "0x02", u8"中文(简体)", u8"中文(简体)", u8".", u8",", u8",", u8":", u8":", u8"/",
     u8"YYYY_MM_DD", u8"FALSE", u8"False"},
    {u8"dan", "0x06", "0x01", u8"Dansk", u8"Dansk", u8",", u8",", u8";", u8".", u8".", u8"/", u8"DD_MM_YYYY",
     u8"True", u8"False"},
    {u8"dex", "0x07", "0x01", u8"Deutsch", u8"Deutsch", u8",", u8",", u8";", u8":", u8":", u8".",
     u8"DD_MM_YYYY", u8"True", u8"False"},
    {u8"enu", "0x09", "0x01", u8"English", u8"English", u8".", u8",", u8",", u8":", u8":", u8"/",
     u8"MM_DD_YYYY", u8"False", u8"False"},
    {u8"esl", "0x0a", "0x15", u8"Español (América Latina)", u8"Español", u8",", u8",", u8";", u8":", u8":",
     u8"/", u8"DD_MM_YYYY", u8"True", u8"FALSE"},
    {u8"esm", "0x0a", "0x02", u8"Español (México)", u8"Español (México)", u8".", u8",", u8",", u8":", u8":",
     u8"/", u8"DD_MM_YYYY", u8"False", u8"False"},
    {u8"esx", "0x0a", "0x03", u8"Español (España)", u8"Español (España)", u8",", u8",", u8";", u8":", u8":",
     u8"/", u8"DD_MM_YYYY", u8"True", u8"False"},
    {u8"fin", "0x0b", "0x01", u8"Suomi", u8"Suomi", u8".", u8",", u8",", u8":", u8":", u8"/", u8"MM_DD_YYYY",
     u8"Väärin", u8"Väärin"},
    {u8"frc", "0x0c", "0x03", u8"Français (Canada)", u8"Français (Canada)", u8",", u8",", u8";", u8":", u8":",
     u8"-", u8"YYYY_MM_DD", u8"True", u8"False"},
    {u8"frf", "0x0c", "0x01", u8"Français (France)", u8"Français (France)", u8",", u8",", u8";", u8":", u8":",
     u8"/", u8"DD_MM_YYYY", u8"False", u8"False"},
    {u8"ita", "0x10", "0x01", u8"Italiano", u8"Italiano", u8",", u8",", u8";", u8".", u8".", u8"/",
     u8"DD_MM_YYYY", u8"True", u8"False"},
    {u8"jpn", "0x11", "0x01", u8"日本語", u8"日本語", u8".", u8",", u8",", u8":", u8":", u8"/",
     u8"YYYY_MM_DD", u8"True", u8"False"},
    {u8"kkz", "0x3f", "0x01", u8"Қазақ", u8"Қазақ", u8",", u8",", u8";", u8":", u8":", u8".", u8"DD_MM_YYYY",
     u8"True", u8"False"},
    {u8"kor", "0x12", "0x01", u8"한국어", u8"한국어", u8".", u8",", u8",", u8":", u8":", u8"/",
     u8"YYYY_MM_DD", u8"True", u8"False"},
    {u8"nlx", "0x13", "0x01", u8"Nederlands", u8"Nederlands", u8",", u8",", u8";", u8":", u8":", u8"-",
     u8"DD_MM_YYYY", u8"True", u8"False"},
    {u8"nor", "0x14", "0x01", u8"Norsk", u8"Norsk", u8",", u8",", u8";", u8".", u8".", u8".", u8"DD_MM_YYYY",
     u8"True", u8"False"},
    {u8"pol", "0x15", "0x01", u8"Polski", u8"Polski", u8".", u8",", u8",", u8":", u8":", u8"/",
     u8"MM_DD_YYYY", u8"False", u8"FALSE"},
    {u8"ptb", "0x16", "0x01", u8"Português (Brasil)", u8"Português (Brasil)", u8",", u8",", u8";", u8":",
     u8":", u8"/", u8"DD_MM_YYYY", u8"True", u8"False"},
    {u8"ptp", "0x16", "0x02", u8"Português (Portuguesa)", u8"Português (Portuguesa)", u8",", u8".", u8";",
     u8":", u8":", u8"/", u8"YYYY_MM_DD", u8"True", u8"False"},
    {u8"rux", "0x19", "0x01", u8"Русский", u8"Русский", u8",", u8",", u8";", u8":", u8":", u8".",
     u8"DD_MM_YYYY", u8"True", u8"False"},
    {u8"skx", "0x1b", "0x01", u8"Slovak", u8"Slovak", u8",", u8",", u8",", u8":", u8":", u8"/",
     u8"MM_DD_YYYY", u8"FALSE", u8"FALSE"},
    {u8"sve", "0x1d", "0x01", u8"Svenska", u8"Svenska", u8",", u8",", u8";", u8":", u8":", u8"-",
     u8"YYYY_MM_DD", u8"True", u8"False"},
    {u8"tha", "0x1e", "0x01", u8"ภาษาไทย", u8"ภาษาไทย", u8".", u8",", u8",", u8":", u8":", u8"/",
     u8"MM_DD_YYYY", u8"False", u8"FALSE"},
    {u8"trx", "0x1f", "0x01", u8"Türkçe", u8"Türkçe", u8",", u8",", u8";", u8":", u8":", u8"/",
     u8"DD_MM_YYYY", u8"True", u8"False"},
    {u8"vix", "0x2a", "0x01", u8"Tiếng Việt", u8"Tiếng Việt", u8".", u8",", u8",", u8":", u8":", u8"/",
     u8"DD_MM_YYYY", u8"FALSE", u8"FALSE"},
};

// Searches in table order with a case-sensitive comparison and returns a reference into the static
// table. An abbreviation that is not listed, such as "xyz" or "ENU", gives the English header
// instead of an error.
inline const LanguageHeader &LanguageHeaderOf(const QString &abbreviation) {
    for (const LanguageHeader &header : sLanguageHeaders) {
        if (abbreviation == QLatin1String(header.abbreviation))
            return header;
    }
    // The position counts from arx at 0, so a language inserted before enu moves English and has
    // to change this number.
    return sLanguageHeaders[6]; // English
}

// A resource root in a temporary folder with its "Strings" folder, made the program's resource
// root and module "Test" for the lifetime of the object; the previous ones come back afterwards.
class TemporaryResourceRoot {
public:
    // The members are set in declaration order before the body runs: the temporary folder, then
    // the old path and module name, which must be read before the setters below replace them.
    // Objects whose lifetimes nest must end in reverse order, because each puts back what it
    // found.
    TemporaryResourceRoot()
        : mOldRoot(ZModuleInstance::GetResourcePath())
        , mOldModule(ZModuleInstance::GetModuleName()) {
        // WriteStringTable makes no folders, so Strings has to exist before the first table is
        // written.
        QDir(mTemp.path()).mkdir(QStringLiteral("Strings"));
        // Stays alive to the end of the body, so both setters run under the capture.
        MessageCapture quiet;
        ZModuleInstance::SetResourcePath(QDir(mTemp.path()));
        ZModuleInstance::SetModuleName(QStringLiteral("Test"));
    }
    // The body runs before mTemp is destroyed, so the program is pointed back at the old root
    // while the temporary folder still exists; QTemporaryDir then removes the folder with the
    // tables inside.
    ~TemporaryResourceRoot() {
        MessageCapture quiet;
        ZModuleInstance::SetResourcePath(mOldRoot);
        ZModuleInstance::SetModuleName(mOldModule);
    }
    // A copy would put the old path and module name back a second time.
    TemporaryResourceRoot(const TemporaryResourceRoot &) = delete;
    TemporaryResourceRoot &operator=(const TemporaryResourceRoot &) = delete;

    // Reports whether the temporary folder could be made; failed writes show in the results of the
    // methods below.
    bool IsValid() const { return mTemp.isValid(); }
    // The path of a file in the Strings folder.
    QString StringsFile(const QString &name) const {
        return mTemp.path() + QStringLiteral("/Strings/") + name;
    }
    // Writes "Test_<abbreviation>.txt" with the language's header and the given further lines.
    bool WriteLanguage(const QString &abbreviation, const QStringList &moreLines = {}) const {
        // The file name uses the abbreviation as given, while the header comes from the lookup
        // with its English fallback. WriteLanguage("xyz") therefore writes Test_xyz.txt with enu
        // in its abbreviation line.
        return WriteStringTable(StringsFile(QStringLiteral("Test_%1.txt").arg(abbreviation)),
                                LanguageHeaderOf(abbreviation).Lines() + moreLines);
    }
    // Stops at the first table that cannot be written and leaves the earlier ones in place.
    bool WriteAllLanguages() const {
        for (const LanguageHeader &header : sLanguageHeaders) {
            if (!WriteLanguage(QString::fromUtf8(header.abbreviation)))
                return false;
        }
        return true;
    }

private:
    QTemporaryDir mTemp;
    QDir mOldRoot;
    QString mOldModule;
};
