#include "base/locale/ZDateTime.h"

#include "base/locale/ZNumberFormatter.h"

#include <date/tz.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

namespace {

// The zone's offset from UTC at an instant, in seconds, from the system zone database with its
// whole history (Qt 5's zones ignore daylight saving before 1970); none when the database does not
// know the zone or the instant.
std::optional<qint64> DatabaseOffset(const QByteArray &zoneId, qint64 secondsSinceEpoch) {
    try {
        const date::time_zone *zone = date::locate_zone(zoneId.toStdString());
        const date::sys_info info = zone->get_info(date::sys_seconds{std::chrono::seconds{secondsSinceEpoch}});
        return static_cast<qint64>(info.offset.count());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

ZSynchronizedValue<QTimeZone> ZDateTime::sTimeZone;
const QString ZDateTime::sValidExpressionChars = QStringLiteral("dMyhHmsAa");
QList<int> ZDateTime::sExpressionCharMaxOccurance;
QList<int> ZDateTime::sExpressionCharBase;
QStringList ZDateTime::sDOWShortNames;
QStringList ZDateTime::sDOWLongNames;
QStringList ZDateTime::sMonthShortNames;
QStringList ZDateTime::sMonthLongNames;
const QString ZDateTime::sAMStringLC = QStringLiteral("!am!");
const QString ZDateTime::sAMStringUC = QStringLiteral("!AM!");
const QString ZDateTime::sPMStringLC = QStringLiteral("!pm!");
const QString ZDateTime::sPMStringUC = QStringLiteral("!PM!");

namespace {
// Field codes of a parsed format.
enum Code {
    Literal = 0,
    Day = 1,
    Day2 = 2,
    DayShortName = 3,
    DayLongName = 4,
    Month = 5,
    Month2 = 6,
    MonthShortName = 7,
    MonthLongName = 8,
    Year2 = 9,
    Year4 = 10,
    Hour12 = 11,
    Hour12Two = 12,
    Hour24 = 13,
    Hour24Two = 14,
    Minute = 15,
    Minute2 = 16,
    Second = 17,
    Second2 = 18,
    AmPmUpper = 19,
    AmPmLower = 20
};

QString TwoDigits(int value) {
    if (value < 0 || value > 99)
        return QString::number(value);
    const QChar digits[2] = {QLatin1Char(static_cast<char>('0' + value / 10)),
                             QLatin1Char(static_cast<char>('0' + value % 10))};
    return QString(digits, 2);
}

// The last format parsed on this thread: tables and axes format many values with one format.
struct ParsedFormat {
    QString format;
    QList<int> codes;
    QMap<int, QString> literals;
    bool hasAmPm = false;
    bool valid = false;
};
} // namespace

ZDateTime::ZDateTime() {
    InitializeDefaultStrings();
}

ZDateTime::ZDateTime(const QDateTime &value) {
    InitializeDefaultStrings();
    Assign(value);
}

ZDateTime &ZDateTime::operator=(const QDateTime &value) {
    Assign(value);
    return *this;
}

void ZDateTime::Assign(const QDateTime &value) {
    mLocal = value.isValid() && value.timeSpec() == Qt::LocalTime;
    mDateTime = mLocal ? value.toUTC() : value;
}

QDateTime ZDateTime::ToQDateTime() const {
    return mLocal ? mDateTime.toLocalTime() : mDateTime;
}

void ZDateTime::InitializeDefaultStrings() {
    // Once per process, safely also when the first date-times are made on several threads.
    static std::once_flag filled;
    std::call_once(filled, [] {
        if (!sExpressionCharMaxOccurance.isEmpty())
            return;
        sExpressionCharMaxOccurance = {4, 4, 4, 2, 2, 2, 2, 1, 1};
        sExpressionCharBase = {1, 5, 9, 11, 13, 15, 17, 19, 20};
        sDOWShortNames = QStringList{"!Sun!", "!Mon!", "!Tue!", "!Wed!", "!Thur", "!Fri!", "!Sat!"};
        sDOWLongNames = QStringList{"!Sunday!",  "!Monday!", "!Tuesday!", "!Wednesday!",
                                    "!Thursday", "!Friday!", "!Saturday!"};
        sMonthShortNames = QStringList{"!Jan!", "!Feb!", "!Mar!", "!Apr!", "!May!", "!Jun!",
                                       "!Jul!", "!Aug!", "!Sep!", "!Oct!", "!Nov!", "!Dec!"};
        sMonthLongNames =
            QStringList{"!January!", "!February!", "!March!",     "!April!",   "!May!",      "!June!",
                        "!July!",    "!August!",   "!September!", "!October!", "!November!", "!December!"};
        // The C library reads the zone rules once, here, before any thread asks for local time.
        tzset();
    });
}

ZDateTime ZDateTime::CurrentDateTime() {
    const QTimeZone zone = sTimeZone.Get();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (zone.isValid())
        return ZDateTime(now.toTimeZone(zone));
    ZDateTime local(now);
    local.mLocal = true;
    return local;
}

ZDateTime ZDateTime::FromSecsSinceEpoch(long long seconds) {
    constexpr long long limit = std::numeric_limits<long long>::max() / 1000;
    if (seconds > limit || seconds < -limit)
        return ZDateTime();
    const qint64 milliseconds = static_cast<qint64>(seconds) * 1000;
    const QTimeZone zone = sTimeZone.Get();
    if (zone.isValid())
        return ZDateTime(QDateTime::fromMSecsSinceEpoch(milliseconds, zone));
    ZDateTime local(QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC));
    local.mLocal = true;
    return local;
}

void ZDateTime::DisplayParts(QDate &date, QTime &time) const {
    const QTimeZone zone = sTimeZone.Get();
    if (zone.isValid()) {
        const qint64 msecs = mDateTime.toMSecsSinceEpoch();
        const qint64 seconds = msecs / 1000 - (msecs % 1000 < 0 ? 1 : 0);
        // Before 1970 the database's history; from then on Qt's zone, which also carries the
        // zone's rule on past the database's last listed change.
        constexpr qint64 reach = 400LL * 366 * 86400 * 25; // about 10,000 years back
        const std::optional<qint64> offset =
            seconds < 0 && seconds > -reach ? DatabaseOffset(zone.id(), seconds) : std::nullopt;
        const QDateTime shown = offset ? QDateTime::fromMSecsSinceEpoch(msecs + *offset * 1000, Qt::UTC)
                                       : mDateTime.toTimeZone(zone);
        date = shown.date();
        time = shown.time();
        return;
    }
    if (mLocal) {
        // Local time as the C library keeps it, with the zone's whole daylight-saving history.
        const qint64 msecs = mDateTime.toMSecsSinceEpoch();
        // Rounded down, without negating: the most negative instant has no positive counterpart.
        const qint64 seconds = msecs / 1000 - (msecs % 1000 < 0 ? 1 : 0);
        const std::time_t when = static_cast<std::time_t>(seconds);
        std::tm local{};
        if (localtime_r(&when, &local)) {
            date = QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
            time = QTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                         static_cast<int>(msecs - seconds * 1000));
            if (date.isValid() && time.isValid())
                return;
        }
        const QDateTime shown = mDateTime.toLocalTime();
        date = shown.date();
        time = shown.time();
        return;
    }
    date = mDateTime.date();
    time = mDateTime.time();
}

QDate ZDateTime::Date() const {
    QDate date;
    QTime time;
    DisplayParts(date, time);
    return date;
}

QTime ZDateTime::Time() const {
    QDate date;
    QTime time;
    DisplayParts(date, time);
    return time;
}

qint64 ZDateTime::MSecsSinceEpoch() const {
    // The instant is the same in every zone.
    return mDateTime.toMSecsSinceEpoch();
}

void ZDateTime::ParseFormatString(const QString &format, QList<int> &codes, QMap<int, QString> &literals,
                                  bool &hasAmPm) const {
    codes.clear();
    literals.clear();
    hasAmPm = false;
    const int size = format.size();
    int pos = 0;
    while (pos < size) {
        const QChar c = format.at(pos);
        const int k = sValidExpressionChars.indexOf(c);
        if (k < 0) {
            int end = pos + 1;
            while (end < size && sValidExpressionChars.indexOf(format.at(end)) < 0)
                ++end;
            codes.append(Literal);
            literals.insert(codes.size() - 1, format.mid(pos, end - pos));
            pos = end;
            continue;
        }
        const int maxRun = sExpressionCharMaxOccurance.value(k, 1);
        int run = 1;
        while (run < maxRun && pos + run < size && format.at(pos + run) == c)
            ++run;
        pos += run;
        if (c == QLatin1Char('A') || c == QLatin1Char('a')) {
            hasAmPm = true;
            codes.append(sExpressionCharBase.value(k) + run - 1);
        } else if (c == QLatin1Char('y')) {
            // Only yy and yyyy are years; a lone y is text, and yyy is yy followed by text.
            if (run == 1 || run == 3) {
                if (run == 3)
                    codes.append(Year2);
                codes.append(Literal);
                literals.insert(codes.size() - 1, QStringLiteral("y"));
            } else {
                codes.append(run == 2 ? Year2 : Year4);
            }
        } else {
            codes.append(sExpressionCharBase.value(k) + run - 1);
        }
    }
}

QString ZDateTime::ToString(const QString &format) const {
    if (!mDateTime.isValid())
        return QString();
    thread_local ParsedFormat parsed;
    if (!parsed.valid || parsed.format != format) {
        ParseFormatString(format, parsed.codes, parsed.literals, parsed.hasAmPm);
        parsed.format = format;
        parsed.valid = true;
    }
    const QList<int> &codes = parsed.codes;
    const QMap<int, QString> &literals = parsed.literals;
    const bool hasAmPm = parsed.hasAmPm;

    QDate date;
    QTime time;
    DisplayParts(date, time);
    QString text;
    for (int i = 0; i < codes.size(); ++i) {
        QString part;
        switch (codes.at(i)) {
        case Literal:
            text += literals.value(i);
            continue;
        case Day:
            part = QString::number(date.day());
            break;
        case Day2:
            part = TwoDigits(date.day());
            break;
        case DayShortName:
            text += sDOWShortNames.value(date.dayOfWeek() % 7);
            continue;
        case DayLongName:
            text += sDOWLongNames.value(date.dayOfWeek() % 7);
            continue;
        case Month:
            part = QString::number(date.month());
            break;
        case Month2:
            part = TwoDigits(date.month());
            break;
        case MonthShortName:
            text += sMonthShortNames.value(date.month() - 1);
            continue;
        case MonthLongName:
            text += sMonthLongNames.value(date.month() - 1);
            continue;
        case Year2:
            part = TwoDigits((date.year() % 100 + 100) % 100);
            break;
        case Year4:
            part = QString::number(date.year());
            break;
        case Hour12:
        case Hour12Two: {
            int hour = time.hour();
            // On a 12-hour clock the hour after midnight and after noon is 12, as clocks show it.
            if (hasAmPm)
                hour = hour % 12 == 0 ? 12 : hour % 12;
            text += codes.at(i) == Hour12 ? QString::number(hour) : TwoDigits(hour);
            continue;
        }
        case Hour24:
            text += QString::number(time.hour());
            continue;
        case Hour24Two:
            text += TwoDigits(time.hour());
            continue;
        case Minute:
            text += QString::number(time.minute());
            continue;
        case Minute2:
            text += TwoDigits(time.minute());
            continue;
        case Second:
            text += QString::number(time.second());
            continue;
        case Second2:
            text += TwoDigits(time.second());
            continue;
        case AmPmUpper:
            text += time.hour() > 11 ? sPMStringUC : sAMStringUC;
            continue;
        case AmPmLower:
            text += time.hour() > 11 ? sPMStringLC : sAMStringLC;
            continue;
        default:
            continue;
        }
        // Date numbers follow the language's digits; times stay in ASCII digits.
        ZNumberFormatter::CheckSubstituteNativeDigits(part);
        text += part;
    }
    return text;
}
