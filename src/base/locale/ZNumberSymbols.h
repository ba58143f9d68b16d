#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

// The texts that all number formatters share: the locale's decimal point and separators, the
// signs and exponent formats the application assigns from its string table, and the date-time
// format table. They are published as one immutable snapshot: a formatting operation takes the
// current snapshot once and reads only it, so worker threads may format while the GUI thread
// changes the locale or assigns a text. Readers never block writers for longer than a pointer copy.
struct ZNumberSymbols {
    QString decimalPoint = QStringLiteral("."); // never empty: a number keeps its point
    QString groupingSeparator;
    QString hoursMinutesSeparator;
    QString minutesSecondsSeparator;
    QString dateSeparator;
    QString superscriptMinus = QString(QChar(0x207B));
    QString superscriptPlus = QString(QChar(0x207A));
    QString positiveSign;
    // The application assigns its string table's sign at start; a formatter used before that, or
    // without the application, must still write negative numbers with one.
    QString negativeSign = QStringLiteral("-");
    QString multiplicationStarSign;
    QString multiplicationXSign;
    QString exponentionSign;
    QString scientificExponentSign;
    QString scientificENotationFormat;
    QString scientificX10ToTheFormat;
    QString scientificStar10ToTheFormat;
    QString positiveInfinity;
    QString negativeInfinity;
    QString notANumber;
    QStringList dateTimeFormatStrings;

    // What the date-time table was built from, so that an unchanged locale is not rebuilt.
    QString dateComponentOrder;
    bool twentyFourHourClock = false;

    // Non-zero only in a published snapshot, one number per snapshot: readers may keep what they
    // derived from one under it. A copy is a new set of texts and starts at zero.
    std::uint64_t GetPublishedSerial() const { return mSerial.value; }

    static std::shared_ptr<const ZNumberSymbols> Current();
    // Copies the current snapshot, lets change edit the copy and publishes it; serialised with
    // every other update, so concurrent assignments of different texts are all kept.
    static void Update(const std::function<void(ZNumberSymbols &)> &change);

private:
    static std::shared_ptr<const ZNumberSymbols> &Slot();

    struct Serial {
        std::uint64_t value = 0;
        Serial() = default;
        Serial(const Serial &) {}
        Serial &operator=(const Serial &) {
            value = 0;
            return *this;
        }
    };
    Serial mSerial;
};

// One field of the shared snapshot, written like a plain static text: assignment publishes a new
// snapshot, reading copies the current value. Thread-safe; constant-initialised, so usable from
// other static initialisers.
template <typename T> class ZNumberSymbol {
public:
    constexpr explicit ZNumberSymbol(T ZNumberSymbols::*field)
        : mField(field) {}
    ZNumberSymbol(const ZNumberSymbol &) = delete;
    ZNumberSymbol &operator=(const ZNumberSymbol &) = delete;

    ZNumberSymbol &operator=(const T &value) {
        T ZNumberSymbols::*field = mField;
        ZNumberSymbols::Update([field, &value](ZNumberSymbols &symbols) { symbols.*field = value; });
        return *this;
    }
    T Get() const { return ZNumberSymbols::Current().get()->*mField; }
    operator T() const { return Get(); }
    bool isEmpty() const { return Get().isEmpty(); }

    friend bool operator==(const ZNumberSymbol &symbol, const T &value) { return symbol.Get() == value; }
    friend bool operator==(const T &value, const ZNumberSymbol &symbol) { return symbol.Get() == value; }
    friend bool operator!=(const ZNumberSymbol &symbol, const T &value) { return !(symbol == value); }
    friend bool operator!=(const T &value, const ZNumberSymbol &symbol) { return !(symbol == value); }

private:
    T ZNumberSymbols::*mField;
};
