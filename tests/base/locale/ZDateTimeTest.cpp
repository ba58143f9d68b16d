/*
 * Checks how ZDateTime shows instants and parses format strings, against written-out cases,
 * strftime and Python's zoneinfo. The static ZDateTime::sTimeZone decides in which zone an instant
 * is shown, and a default QTimeZone there stands for local time. It is shared by the whole
 * process, so the tests set it before they build or format a value and put the default back at the
 * end. Values come in as seconds since the epoch or as a QDateTime, and most results are compared
 * as formatted text.
 */
#include "base/locale/ZDateTime.h"

#include "base/PythonRunner.h"
#include "base/locale/NumberTestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <random>
#include <string>

namespace {

// Sets the process's time zone for its lifetime.
class ScopedTimeZoneEnvironment {
public:
    // The old value is copied into a string because setenv may invalidate the pointer that getenv
    // returned. tzset makes the C library take up the new zone, which localtime_r need not do by
    // itself.
    explicit ScopedTimeZoneEnvironment(const char *zone) {
        if (const char *old = std::getenv("TZ"))
            mOld = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // An mOld without a value means that TZ was not set before, so it is removed again.
    ~ScopedTimeZoneEnvironment() {
        if (mOld)
            setenv("TZ", mOld->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> mOld;
};

QDateTime Utc(int year, int month, int day, int hour, int minute, int second) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

// Pins the display zone to UTC, so the fields passed to Utc come out unchanged on a machine in any
// zone.
class ZDateTimeFormat : public testing::Test {
protected:
    void SetUp() override { ZDateTime::sTimeZone = QTimeZone::utc(); }
    void TearDown() override { ZDateTime::sTimeZone = QTimeZone(); }
};

TEST_F(ZDateTimeFormat, FormatsFieldsNamesAndLiterals) {
    struct Case {
        QDateTime when;
        const char *format;
        const char *expected;
    };
    const QDateTime afterMidnight = Utc(2024, 3, 5, 0, 7, 9);
    // Letters are taken in the longest run that names a field, and the rest starts over: yyyyy is
    // yyyy plus a y that names nothing, hence 2007y, while ddddd is dddd plus d. The a in Date is
    // the AM/PM field between literals. In the format framed by exclamation marks the outer pair
    // comes from the format and the inner pair from the AM/PM text. With an AM/PM letter hour 0
    // shows as 12 and hour 13 as 01.
    const Case cases[] = {
        {afterMidnight, "dd/MM/yyyy hh:mm:ss a", "05/03/2024 12:07:09 !am!"},
        {Utc(2024, 3, 5, 13, 5, 0), "dd/MM/yyyy hh:mm:ss a", "05/03/2024 01:05:00 !pm!"},
        {Utc(2024, 3, 5, 12, 30, 0), "hh:mm A", "12:30 !PM!"},
        {Utc(2024, 3, 5, 11, 59, 0), "h:mm A", "11:59 !AM!"},
        {afterMidnight, "h", "0"}, // without an AM/PM letter h is the 24-hour clock
        {Utc(2024, 3, 5, 9, 5, 0), "HH:mm", "09:05"},
        {Utc(2024, 3, 5, 9, 5, 0), "H:m", "9:5"},
        {Utc(2024, 3, 5, 9, 5, 7), "s ss", "7 07"},
        {Utc(2024, 3, 7, 0, 0, 0), "ddd", "!Thur"},
        {Utc(2024, 3, 3, 0, 0, 0), "dddd", "!Sunday!"},
        {Utc(2024, 3, 7, 0, 0, 0), "dddd", "!Thursday"},
        {Utc(2024, 5, 1, 0, 0, 0), "MMMM MMM", "!May! !May!"},
        {Utc(2024, 9, 1, 0, 0, 0), "MMMM MMM M", "!September! !Sep! 9"},
        {Utc(2024, 3, 5, 10, 15, 0), "!MM/dd/yy hh:mm:ss a!", "!03/05/24 10:15:00 !am!!"},
        {Utc(2007, 1, 1, 0, 0, 0), "yy", "07"},
        {Utc(2007, 1, 1, 0, 0, 0), "yyy", "07y"},
        {Utc(2007, 1, 1, 0, 0, 0), "y", "y"},
        {Utc(2007, 1, 1, 0, 0, 0), "yyyyy", "2007y"},
        {Utc(2024, 3, 5, 0, 0, 0), "ddddd", "!Tuesday!5"},
        {Utc(2024, 3, 5, 0, 0, 0), "Date", u8"D!am!te"},
        {Utc(2024, 3, 5, 0, 0, 0), "[#] YYYY-DD", "[#] YYYY-DD"},
        {Utc(2024, 3, 5, 0, 0, 0), "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(ZDateTime(c.when).ToString(QString::fromUtf8(c.format)), QString::fromUtf8(c.expected));
    }
    // An unset value gives empty text even for a format with literal slashes. QString compares
    // null and empty as equal, so either passes.
    for (const char *format : {"dd/MM/yyyy", "", "HH"})
        EXPECT_EQ(ZDateTime().ToString(QString::fromLatin1(format)), QString());
}

TEST_F(ZDateTimeFormat, ParsedFormatListsCodesAndLiterals) {
    const ZDateTime value;
    QList<int> codes;
    QMap<int, QString> literals;
    bool hasAmPm = true;
    value.ParseFormatString(QStringLiteral("yyy-MM hh:mm a"), codes, literals, hasAmPm);
    // A 0 in codes marks a literal, whose text is in literals under the same index. Here yyy gives
    // code 9 for yy at index 0 and the spare y at index 1, the hyphen follows at 2, and MM is code
    // 6 at index 3.
    EXPECT_EQ(codes, (QList<int>{9, 0, 0, 6, 0, 12, 0, 16, 0, 20}));
    EXPECT_EQ(literals, (QMap<int, QString>{{1, "y"}, {2, "-"}, {4, " "}, {6, ":"}, {8, " "}}));
    EXPECT_TRUE(hasAmPm);
    // The same variables are passed again, so this also shows that parsing clears old results
    // instead of adding to them.
    value.ParseFormatString(QString(), codes, literals, hasAmPm);
    EXPECT_TRUE(codes.isEmpty());
    EXPECT_TRUE(literals.isEmpty());
    EXPECT_FALSE(hasAmPm);
    EXPECT_EQ(ZDateTime::sDOWShortNames.size(), 7);
    EXPECT_EQ(ZDateTime::sMonthLongNames.size(), 12);
}

// Every numeric field is written as the C library writes the same instant in local time.
TEST(ZDateTime, NumericFieldsAgreeWithStrftime) {
    ScopedTimeZoneEnvironment zone("America/New_York"); // with daylight saving changes
    // With the default zone ZDateTime follows local time, the same TZ that localtime_r uses below.
    ZDateTime::sTimeZone = QTimeZone();
    const QString format = QStringLiteral("d|dd|M|MM|yy|yyyy|H|HH|m|mm|s|ss|h|hh|a");
    std::mt19937_64 random(1969);
    std::uniform_int_distribution<long long> seconds(-2208988800LL, 4102444800LL); // 1900 to 2100
    for (int i = 0; i < 5000; ++i) {
        // The first 48 instants go in half-hour steps from 14:00 on 9 March 2024 in New York. Step
        // 23 is 01:30 and step 24 is 03:00, because the clocks skip an hour in between.
        const long long t = i < 48 ? 1710010800LL + i * 1800LL : seconds(random); // a DST night, then any
        const std::time_t when = static_cast<std::time_t>(t);
        std::tm local{};
        ASSERT_NE(localtime_r(&when, &local), nullptr);
        char expected[128];
        std::strftime(expected, sizeof expected, "%-d|%d|%-m|%m|%y|%Y|%-H|%H|%-M|%M|%-S|%S|%-I|%I|%p",
                      &local);
        QString text = QString::fromLatin1(expected);
        // The rest of the text is digits and bars, so the replacements can touch nothing but the
        // AM/PM field.
        text.replace(QLatin1String("AM"), QLatin1String("!am!"))
            .replace(QLatin1String("PM"), QLatin1String("!pm!"));
        ASSERT_EQ(ZDateTime::FromSecsSinceEpoch(t).ToString(format), text) << t;
    }
}

TEST(ZDateTime, SecondsSinceTheEpochInTheDisplayZone) {
    ZDateTime::sTimeZone = QTimeZone();
    const ZDateTime epoch = ZDateTime::FromSecsSinceEpoch(0);
    EXPECT_EQ(epoch.ToQDateTime(), QDateTime::fromMSecsSinceEpoch(0, Qt::LocalTime));
    EXPECT_EQ(epoch.MSecsSinceEpoch(), 0);

    // Tokyo is nine hours ahead of UTC, so the epoch's midnight shows as 09:00, and 20:00 on 5
    // March below as 05:00 on the 6th.
    ZDateTime::sTimeZone = QTimeZone(QByteArrayLiteral("Asia/Tokyo"));
    ASSERT_TRUE(ZDateTime::sTimeZone.Get().isValid());
    const ZDateTime nine = ZDateTime::FromSecsSinceEpoch(0);
    EXPECT_EQ(nine.Date(), QDate(1970, 1, 1));
    EXPECT_EQ(nine.Time(), QTime(9, 0));
    EXPECT_EQ(nine.ToString(QStringLiteral("HH:mm")), QStringLiteral("09:00"));
    // A date-time made elsewhere is shown in the display zone.
    EXPECT_EQ(ZDateTime(Utc(2024, 3, 5, 20, 0, 0)).ToString(QStringLiteral("dd HH")),
              QStringLiteral("06 05"));
    // The display zone changes what is shown, not the instant.
    EXPECT_EQ(ZDateTime(Utc(2024, 3, 5, 20, 0, 0)).MSecsSinceEpoch(),
              Utc(2024, 3, 5, 20, 0, 0).toMSecsSinceEpoch());
    EXPECT_EQ(ZDateTime::CurrentDateTime().ToQDateTime().timeZone(),
              QTimeZone(QByteArrayLiteral("Asia/Tokyo")));
    ZDateTime::sTimeZone = QTimeZone();

    // This many seconds does not fit a 64-bit count of milliseconds, so it has to be refused.
    EXPECT_FALSE(ZDateTime::FromSecsSinceEpoch(std::numeric_limits<long long>::max()).IsValid());
    // The extreme instants that are accepted are shown without overflowing on the way.
    constexpr long long extreme = std::numeric_limits<long long>::max() / 1000;
    // Times 1000, extreme is 9223372036854775000, just 807 below the largest 64-bit value, so
    // adding a zone offset in milliseconds could overflow. The results are not compared; the calls
    // merely have to get through.
    for (long long seconds : {-extreme, extreme}) {
        const ZDateTime at = ZDateTime::FromSecsSinceEpoch(seconds);
        at.Date();
        at.Time();
    }
    EXPECT_TRUE(ZDateTime(Utc(2024, 1, 1, 0, 0, 0)) == ZDateTime(Utc(2024, 1, 1, 0, 0, 0)));
    EXPECT_TRUE(ZDateTime(Utc(2024, 1, 1, 0, 0, 0)) < ZDateTime(Utc(2024, 1, 1, 0, 0, 1)));
    EXPECT_TRUE(ZDateTime() != ZDateTime(Utc(2024, 1, 1, 0, 0, 0)));
}

TEST(ZDateTime, DatesUseTheLanguagesDigitsTimesStayAscii) {
    // Lives to the end of the test, so the Arabic language and number settings hold while the text
    // is made.
    ScopedApplicationLanguage arabic(QStringLiteral("arx"), ArabicSystemLocale());
    ZDateTime::sTimeZone = QTimeZone::utc();
    EXPECT_EQ(ZDateTime(Utc(2024, 3, 5, 9, 7, 0)).ToString(QStringLiteral("d/MM/yyyy yy H:mm")),
              QString::fromUtf8(u8"٥/٠٣/٢٠٢٤ ٢٤ 9:07"));
    ZDateTime::sTimeZone = QTimeZone();
}

} // namespace

// A display zone shows its own offset at every instant, daylight saving before 1970 included, as
// Python's zoneinfo gives it from the same zone database.
TEST(ZDateTime, DisplayZonesAgreeWithZoneinfo) {
    // Prints one line per instant and zone, 61 times 7 or 427 in all, with zone, seconds, date and
    // time. The fixed instant falls in September 1966 and covers summer time before the epoch
    // whatever the generator picks.
    const char *script = R"(
import random
from datetime import datetime, timezone
from zoneinfo import ZoneInfo
random.seed(11)
zones = ['America/New_York', 'Europe/London', 'Asia/Tokyo', 'Australia/Lord_Howe', 'Europe/Moscow',
         'America/Sao_Paulo', 'Asia/Kolkata']
low = int(datetime(1900, 1, 1, tzinfo=timezone.utc).timestamp())
high = int(datetime(2100, 1, 1, tzinfo=timezone.utc).timestamp())
for t in [-103587314] + [random.randint(low, high) for _ in range(60)]:
    for z in zones:
        print(z, t, datetime.fromtimestamp(t, ZoneInfo(z)).strftime('%Y-%m-%d %H:%M:%S'))
)";
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out)) << out.toStdString();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    // Output cut short would otherwise let the loop pass with little compared.
    ASSERT_GT(lines.size(), 400);
    for (const QByteArray &line : lines) {
        const QList<QByteArray> f = line.split(' ');
        ASSERT_EQ(f.size(), 4);
        ZDateTime::sTimeZone = QTimeZone(f[0]);
        ASSERT_TRUE(ZDateTime::sTimeZone.Get().isValid()) << f[0].toStdString();
        // The split at spaces parted date and time, so they are joined again for the comparison.
        EXPECT_EQ(ZDateTime::FromSecsSinceEpoch(f[1].toLongLong()).ToString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                  QString::fromLatin1(f[2] + ' ' + f[3]))
            << line.toStdString();
    }
    ZDateTime::sTimeZone = QTimeZone();
}
