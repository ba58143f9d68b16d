/*
 * Works out which language the interface uses and which number, date and time conventions go with
 * it. Initialize reads the system's preferences into mSystemResource, scans the Strings folder for
 * tables with a complete header, keeps them sorted by description and copies one of them into
 * mApplicationResource, which the application getters read. The choice loosens step by step: the
 * code asked for, the system's abbreviation, a candidate from its language numbers, another region
 * of the same language, English, then the first table. GetSystemSettings has to run before a
 * language is chosen, because both the matching and the script of the digits draw on
 * mSystemResource.
 */
#include "base/locale/ZLocaleSettings.h"

#include "base/locale/ZSystemLocaleProvider.h"
#include "base/module/ZModuleInstance.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTextStream>

#include <algorithm>
#include <clocale>

ZLocaleSettings ZLocaleSettings::sLocaleSettingsInstance;

namespace {

// Ties one language tag of the system to the numbers and the abbreviation a string table carries
// for it. The numbers are a second way to a table when none has the abbreviation: "pt-PT" gives 22
// and 2 beside "ptp", and CandidateForLanguage starts from those two.
struct SystemLanguage {
    const char *preferred;
    int primary;
    int sub;
    const char *abbreviation;
};

// First preferred language of the system, compared whole and case-sensitively, in this order.
const SystemLanguage sSystemLanguages[] = {
    {"en", 9, 1, "enu"},     {"en-US", 9, 1, "enu"},  {"es", 10, 0, "esx"},    {"de", 7, 0, "dex"},
    {"it", 16, 0, "ita"},    {"pt", 22, 0, "ptb"},    {"nl", 19, 0, "nlx"},    {"da", 6, 0, "dan"},
    {"sv", 29, 0, "sve"},    {"fr", 12, 0, "frf"},    {"tr", 31, 0, "trx"},    {"nb", 20, 1, "nor"},
    {"ru", 25, 0, "rux"},    {"kk", 63, 0, "kkz"},    {"es-ES", 10, 3, "esx"}, {"es-419", 10, 21, "esl"},
    {"fr-CA", 12, 3, "frc"}, {"pt-BR", 22, 1, "ptb"}, {"pt-PT", 22, 2, "ptp"},
};

// The string table a system language number suggests, or empty.
QString CandidateForLanguage(int primary, int sub) {
    // The cases are decimal, while the tables write their numbers in hexadecimal, so 10 here is
    // "a" there. The sub-language counts for 4, 10, 12 and 22. A system entry with sub-language 0
    // takes the last choice of its case: "fr" is 12 and 0, which gives "frc", tried after the
    // entry's own "frf" has found no table.
    switch (primary) {
    case 1:
        return QStringLiteral("arx");
    case 4:
        return sub == 1 ? QStringLiteral("chx") : QStringLiteral("chz");
    case 6:
        return QStringLiteral("dan");
    case 7:
        return QStringLiteral("dex");
    case 9:
        return QStringLiteral("enu");
    case 10:
        return sub == 2 ? QStringLiteral("esm") : sub == 3 ? QStringLiteral("esx") : QStringLiteral("esl");
    case 12:
        return sub == 1 ? QStringLiteral("frf") : QStringLiteral("frc");
    case 13:
        return QStringLiteral("heb");
    case 16:
        return QStringLiteral("ita");
    case 17:
        return QStringLiteral("jpn");
    case 18:
        return QStringLiteral("kor");
    case 19:
        return QStringLiteral("nlx");
    case 20:
        return QStringLiteral("nor");
    case 22:
        return sub == 2 ? QStringLiteral("ptp") : QStringLiteral("ptb");
    case 25:
        return QStringLiteral("rux");
    case 29:
        return QStringLiteral("sve");
    case 31:
        return QStringLiteral("trx");
    default:
        return QString();
    }
}

// Header keys of a string table; a table qualifies as a language when all required ones appear.
namespace HeaderKey {
// One bit for each header key, so a key that appears twice still counts once. AllRequired is the
// thirteen low bits, 0x1FFF. A new required key takes the next bit and needs the shift in
// AllRequired raised with it, or tables lacking the key would be accepted.
enum Enum : unsigned {
    PrimaryLanguage = 1u << 0,
    SubLanguage = 1u << 1,
    Description = 1u << 2,
    Description2 = 1u << 3,
    Abbreviation = 1u << 4,
    DecimalPoint = 1u << 5,
    ArgumentSeparator = 1u << 6,
    HoursMinutesSeparator = 1u << 7,
    MinutesSecondsSeparator = 1u << 8,
    DateSeparator = 1u << 9,
    DateComponentOrder = 1u << 10,
    TwentyFourHourClock = 1u << 11,
    RightToLeft = 1u << 12,
    AllRequired = (1u << 13) - 1,
};
} // namespace HeaderKey

// Reads a language number in base 16: "0a" gives 10. Text that is not a number gives 0, and the
// caller still marks the key as seen, so an unreadable number does not disqualify the table.
int ParseHex(const QString &text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 16);
    return ok ? value : 0;
}

// Built on first use and kept until the process ends. Being local to the function, it does not
// depend on the order in which globals are constructed, which matters because
// sLocaleSettingsInstance is a global itself.
const ZSystemLocaleProvider &DefaultProvider() {
    static const ZSystemLocaleProvider sProvider;
    return sProvider;
}

} // namespace

ZLocaleSettings::ZLocaleSettings() = default;

ZLocaleSettings::~ZLocaleSettings() = default;

// Takes ownership. The provider held before is destroyed here, so no reference to it may be kept
// across this call.
void ZLocaleSettings::SetSystemLocaleProvider(std::unique_ptr<ZSystemLocaleProvider> provider) {
    mProvider = std::move(provider);
}

void ZLocaleSettings::Initialize(const QString &languageCode, bool useSystemNumberFormats) {
    // Everything found by an earlier run is dropped first. Otherwise a second run would list each
    // table twice and could keep the digits of a system locale that has since changed.
    mAvailableLanguages.clear();
    mSystemResource = ZAvailableLanguageResource();
    GetSystemSettings();
    // These are the conventions the getters go on returning when no table can be selected, since
    // ChangeSelectedLanguageByIndex leaves them alone for an empty list.
    mApplicationResource = mSystemResource;

    const QString separator = QDir::separator();
    const QString folder = QDir::cleanPath(ZModuleInstance::GetResourcePath().path()) + separator +
                           QStringLiteral("Strings") + separator;
    // Candidates are named after the module: for a module called "app", "app_enu.txt" matches. The
    // name just gets a file looked at; its language and description come from the header rows.
    const QStringList names =
        QDir(folder).entryList(QStringList(ZModuleInstance::GetModuleName() + QStringLiteral("_*.txt")));
    if (names.isEmpty())
        qDebug("WARNING: No candidate resource string files found!");

    for (const QString &name : names) {
        ZAvailableLanguageResource language;
        if (!ExtractLanguageDefinitionFromFile(folder + name, language))
            continue;
        // Inserting before the first greater description keeps the list sorted, and equal
        // descriptions stay in the order their files were listed. The comparison goes by character
        // code, not by the sorting rules of a language.
        auto position = std::find_if(mAvailableLanguages.begin(), mAvailableLanguages.end(),
                                     [&language](const ZAvailableLanguageResource &listed) {
                                         return listed.mDescription > language.mDescription;
                                     });
        mAvailableLanguages.insert(position, language);
    }
    if (mAvailableLanguages.isEmpty())
        qDebug("WARNING: No language resource string files found!");

    // An index left by an earlier run could lie past the end of the new list. SetLanguageCode
    // replaces this one as soon as a table is selected.
    mSelectedIndex = 0;
    // Has to come before the copy of the system's number formats: selecting a language replaces
    // mApplicationResource as a whole and would undo that copy. A later change of language
    // likewise brings the table's own separators back.
    SetLanguageCode(languageCode);

    // The decimal point and separators follow the operating system rather than the language.
    if (useSystemNumberFormats)
        mApplicationResource.CopyLocaleFormatStrings(mSystemResource);
}

void ZLocaleSettings::GetSystemSettings() {
    // The log writes wide characters, which need a UTF-8 character type; not every system
    // has the English locale installed.
    if (!std::setlocale(LC_CTYPE, "en_US.UTF-8") && !std::setlocale(LC_CTYPE, "C.UTF-8"))
        qWarning() << "ZLocaleSettings::GetSystemSettings: no UTF-8 locale for the character type";

    const ZSystemLocaleProvider &provider = mProvider ? *mProvider : DefaultProvider();
    // Just the first preference is looked up. A tag that is not in the list leaves the language
    // numbers and the abbreviation as they were, and the matching falls through to its later
    // steps.
    const QStringList preferred = provider.GetPreferredLanguages();
    if (!preferred.isEmpty()) {
        const QString &first = preferred.first();
        for (const SystemLanguage &language : sSystemLanguages) {
            if (first == QLatin1String(language.preferred)) {
                mSystemResource.mPrimaryLanguage = language.primary;
                mSystemResource.mSubLanguage = language.sub;
                mSystemResource.mAbbreviation = QLatin1String(language.abbreviation);
                break;
            }
        }
    }

    // Number conventions are taken even without a preferred language: left empty, every number
    // would be shown without its decimal point.
    const QLocale system = provider.GetSystemLocale();
    mSystemResource.mDescription = system.name();
    // Both tests are needed: an Arabic locale may use ASCII digits, and other languages with
    // digits of their own keep European ones here. The digits are appended from zero to nine, so
    // that the character at index d stands for d; SubstituteNativeDigitsInPlace looks them up that
    // way.
    if (system.zeroDigit() != QLatin1Char('0') && system.language() == QLocale::Arabic) {
        mSystemResource.mUsesEuropeanNumerals = false;
        mSystemResource.mNonEuropeanNumerals.clear();
        for (char16_t digit = 0x0660; digit <= 0x0669; ++digit)
            mSystemResource.mNonEuropeanNumerals.append(QChar(digit));
    }
    // The argument separator is derived from the decimal point so that the two differ: with a
    // point the arguments 1.5 and 2 are written 1.5,2 and with a comma 1,5;2.
    mSystemResource.mDecimalPoint = QString(system.decimalPoint());
    if (mSystemResource.mDecimalPoint == QLatin1String("."))
        mSystemResource.mFunctionArgumentSeparator = QStringLiteral(",");
    else if (mSystemResource.mDecimalPoint == QLatin1String(","))
        mSystemResource.mFunctionArgumentSeparator = QStringLiteral(";");
    else
        mSystemResource.mFunctionArgumentSeparator = QStringLiteral(",");
    mSystemResource.mNumericSeparator = QString(system.groupSeparator());
}

// Collects the header rows into a local object and assigns out once the required keys have all
// been seen, so a table that is refused leaves the caller's object as it was. Reading stops at the
// last required key; the rest of the table is not scanned.
bool ZLocaleSettings::ExtractLanguageDefinitionFromFile(const QString &path,
                                                        ZAvailableLanguageResource &out) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // The tables are UTF-16 with a byte-order mark; the mark decides, UTF-8 otherwise.
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    stream.setAutoDetectUnicode(true);

    ZAvailableLanguageResource language;
    unsigned seen = 0;
    bool decimalPointRead = false;
    while (seen != HeaderKey::AllRequired && !stream.atEnd()) {
        const QString line = stream.readLine();
        if (line.startsWith(QLatin1Char('/')))
            continue;
        // A row is a key, a field that is not used here and a value, parted by tabs. Rows with
        // more or fewer fields are passed over, as are lines that begin with a slash.
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() != 3)
            continue;
        const QString &key = fields.at(0);
        const QString &value = fields.at(2);

        if (key == QLatin1String("STR_PRIMARY_LANGUAGE_ID")) {
            language.mPrimaryLanguage = ParseHex(value);
            seen |= HeaderKey::PrimaryLanguage;
        } else if (key == QLatin1String("STR_SUB_LANGUAGE_ID")) {
            language.mSubLanguage = ParseHex(value);
            seen |= HeaderKey::SubLanguage;
        } else if (key == QLatin1String("STR_NATIVE_LANGUAGE_DESCRIPTION")) {
            language.mDescription = value;
            seen |= HeaderKey::Description;
        } else if (key == QLatin1String("STR_NATIVE_LANGUAGE_DESCRIPTION2")) {
            language.mDescription2 = value;
            seen |= HeaderKey::Description2;
        } else if (key == QLatin1String("STR_NATIVE_LANGUAGE_ABBREVIATION")) {
            language.mAbbreviation = value;
            seen |= HeaderKey::Abbreviation;
        } else if (key == QLatin1String("STR_DECIMAL_POINT")) {
            language.mDecimalPoint = value;
            // Lets the separator row compare with a point that came from this file rather than
            // with the default of a new object. The separator itself sets no bit, so a table
            // without one still qualifies.
            decimalPointRead = true;
            seen |= HeaderKey::DecimalPoint;
        } else if (key == QLatin1String("STR_NUMERIC_SEPERATOR")) {
            // A separator equal to the decimal point would make numbers ambiguous.
            language.mNumericSeparator =
                decimalPointRead && value == language.mDecimalPoint ? QStringLiteral(" ") : value;
        } else if (key == QLatin1String("STR_FUNCTION_ARGUMENT_SEPARATOR")) {
            language.mFunctionArgumentSeparator = value;
            seen |= HeaderKey::ArgumentSeparator;
        } else if (key == QLatin1String("STR_HOURS_MINUTES_SEPARATOR")) {
            language.mHoursMinutesSeparator = value;
            seen |= HeaderKey::HoursMinutesSeparator;
        } else if (key == QLatin1String("STR_MINUTES_SECONDS_SEPARATOR")) {
            language.mMinutesSecondsSeparator = value;
            seen |= HeaderKey::MinutesSecondsSeparator;
        } else if (key == QLatin1String("STR_NUMERIC_DATE_SEPARATOR")) {
            language.mNumericDateSeparator = value;
            seen |= HeaderKey::DateSeparator;
        } else if (key == QLatin1String("STR_DEFAULT_DATE_COMPONENT_ORDER")) {
            language.mDateComponentOrder = value;
            seen |= HeaderKey::DateComponentOrder;
        } else if (key == QLatin1String("STR_24_HOUR_CLOCK_BOOLEAN")) {
            // This flag must be spelled "True" exactly, while the right-to-left flag below ignores
            // case. Other text reads as false and still counts as the key being present.
            language.m24HourClock = value == QLatin1String("True");
            seen |= HeaderKey::TwentyFourHourClock;
        } else if (key == QLatin1String("STR_UI_LAYOUT_RIGHT_TO_LEFT")) {
            language.mRightToLeftLayout = value.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
            seen |= HeaderKey::RightToLeft;
        }
    }
    if (seen != HeaderKey::AllRequired)
        return false;
    language.mFilePath = path;
    out = language;
    return true;
}

// An empty or unknown code is no error: the search then starts from the system's abbreviation. The
// warning appears when the list is empty, since the last step of the search accepts the first
// table whatever its language.
void ZLocaleSettings::SetLanguageCode(const QString &code) {
    if (!code.isEmpty()) {
        const int index = FindAbbreviation(code);
        if (index >= 0) {
            ChangeSelectedLanguageByIndex(static_cast<unsigned long>(index));
            return;
        }
    }
    if (!FindBestLanguageMatch(mSystemResource.mAbbreviation))
        qDebug("WARNING: Language resource string file did not load!");
}

bool ZLocaleSettings::ChangeSelectedLanguageByAbbreviation(const QString &abbreviation) {
    const int index = FindAbbreviation(abbreviation);
    return index >= 0 && ChangeSelectedLanguageByIndex(static_cast<unsigned long>(index));
}

// Selections by code, by abbreviation and by best match end here, so the conventions and
// mSelectedIndex change together. An index past the end changes neither and gives false.
bool ZLocaleSettings::ChangeSelectedLanguageByIndex(unsigned long index) {
    if (index >= static_cast<unsigned long>(mAvailableLanguages.size()))
        return false;
    mApplicationResource = mAvailableLanguages.at(static_cast<int>(index));
    // The digits are the system's, whatever the language.
    mApplicationResource.mUsesEuropeanNumerals = mSystemResource.mUsesEuropeanNumerals;
    mApplicationResource.mNonEuropeanNumerals = mSystemResource.mNonEuropeanNumerals;
    mSelectedIndex = index;
    return true;
}

// Tries looser and looser matches and stops at the first that selects a table. For a system set to
// "es-419" these are "esl" by abbreviation, "esl" again from 10 and 21, a table beginning with
// "es", "enu", and at last index 0.
bool ZLocaleSettings::FindBestLanguageMatch(const QString &abbreviation) {
    if (ChangeSelectedLanguageByAbbreviation(abbreviation))
        return true;

    // This step goes by the system's numbers and not by the abbreviation passed in, so the two
    // belong together when the caller passes the system's own abbreviation, as SetLanguageCode
    // does.
    const QString candidate =
        CandidateForLanguage(mSystemResource.mPrimaryLanguage, mSystemResource.mSubLanguage);
    if (!candidate.isEmpty() && ChangeSelectedLanguageByAbbreviation(candidate))
        return true;

    // Same language, other region: "esm" for a system that asked for "esx".
    if (abbreviation.size() >= 2) {
        const QString prefix = abbreviation.left(2).toLower();
        for (int i = 0; i < mAvailableLanguages.size(); ++i) {
            const QString &listed = mAvailableLanguages.at(i).mAbbreviation;
            if (listed.size() >= 2 && listed.left(2) == prefix)
                return ChangeSelectedLanguageByIndex(static_cast<unsigned long>(i));
        }
    }

    if (ChangeSelectedLanguageByAbbreviation(QStringLiteral("enu")))
        return true;
    return ChangeSelectedLanguageByIndex(0);
}

bool ZLocaleSettings::GetApplicationUsesX10ExponentialNotationOnly() const {
    return mApplicationResource.mAbbreviation == QLatin1String("arx");
}

QString ZLocaleSettings::GetLanguageAbbreviation(int index) const {
    if (index < 0 || index >= mAvailableLanguages.size())
        return QString();
    return mAvailableLanguages.at(index).mAbbreviation;
}

// The names come in the order of the list, so the position of a name is the index
// ChangeSelectedLanguageByIndex takes and the returned index marks the current one.
unsigned long ZLocaleSettings::GetAvailablePrimaryLanguageNames(QStringList &names,
                                                                bool useDescription2) const {
    names.clear();
    // In a left-to-right interface each name is embedded in its own direction, so an Arabic
    // name is not reordered by its neighbours.
    const bool embed = !mApplicationResource.mRightToLeftLayout;
    for (const ZAvailableLanguageResource &language : mAvailableLanguages) {
        QString name = useDescription2 ? language.mDescription2 : language.mDescription;
        if (embed)
            name.prepend(language.mRightToLeftLayout ? QChar(0x202B) : QChar(0x202A));
        names.append(name);
    }
    return mSelectedIndex;
}

// The comparison is exact, so "ENU" does not find "enu". Among tables with the same abbreviation
// the first in sorted order is taken.
int ZLocaleSettings::FindAbbreviation(const QString &abbreviation) const {
    for (int i = 0; i < mAvailableLanguages.size(); ++i) {
        if (mAvailableLanguages.at(i).mAbbreviation == abbreviation)
            return i;
    }
    return -1;
}
