#pragma once
#include "base/threads/ZSynchronizedValue.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QTimeZone>

// The system's date-time value: a QDateTime shown in a process-wide display time zone (local time
// while none is set), with its own small format language for texts. A copyable value; the shared
// tables are filled once, thread-safely, and the display zone may be read from any thread.
//
// Format letters (case-sensitive, no quoting): d dd ddd dddd, M MM MMM MMMM, yy yyyy, h hh (12-hour
// when the format has an AM/PM letter), H HH, m mm, s ss, A (AM/PM) and a (am/pm); anything else is
// copied as it stands.
class ZDateTime {
public:
    ZDateTime(); // null
    ZDateTime(const QDateTime &value);
    ZDateTime &operator=(const QDateTime &value);

    // Same instant (or both null).
    bool operator==(const ZDateTime &other) const { return mDateTime == other.mDateTime; }
    bool operator!=(const ZDateTime &other) const { return mDateTime != other.mDateTime; }
    bool operator<(const ZDateTime &other) const { return mDateTime < other.mDateTime; }

    bool IsValid() const { return mDateTime.isValid(); }
    // The wrapped value; in local time when it was made in local time.
    QDateTime ToQDateTime() const;

    static ZDateTime CurrentDateTime();
    // Null when the milliseconds would leave the 64-bit range.
    static ZDateTime FromSecsSinceEpoch(long long seconds);

    QString ToString(const QString &format) const;
    void ParseFormatString(const QString &format, QList<int> &codes, QMap<int, QString> &literals,
                           bool &hasAmPm) const;
    static void InitializeDefaultStrings();

    // Parts of the instant in the display zone.
    QDate Date() const;
    QTime Time() const;
    qint64 MSecsSinceEpoch() const;

    // The display zone; invalid (the default) means local time. Assigned by its owner, read at
    // every conversion, from any thread.
    static ZSynchronizedValue<QTimeZone> sTimeZone;

    static const QString sValidExpressionChars;
    static QList<int> sExpressionCharMaxOccurance;
    static QList<int> sExpressionCharBase;
    static QStringList sDOWShortNames;
    static QStringList sDOWLongNames;
    static QStringList sMonthShortNames;
    static QStringList sMonthLongNames;
    static const QString sAMStringLC;
    static const QString sAMStringUC;
    static const QString sPMStringLC;
    static const QString sPMStringUC;

private:
    void Assign(const QDateTime &value);
    // The calendar date and clock time of the value as the display zone shows it.
    void DisplayParts(QDate &date, QTime &time) const;

    // A local-time value is kept as its UTC instant and shown through the C library's local
    // time, which any thread may call; Qt's local-time conversions are left to the caller's thread.
    QDateTime mDateTime;
    bool mLocal = false;
};
