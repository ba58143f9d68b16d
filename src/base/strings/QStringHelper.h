#pragma once

#include <QChar>
#include <QString>

// Text conventions shared by the libraries: names with units, qualified data names, calculator
// token characters, style-sheet font sizes and Qt date formats.
//
// The format texts are process-wide and (but for the name-with-symbol format) empty until the application assigns them from its string
// table while loading the language (GUI thread, at start-up). Every operation reads them at each
// call, so an assignment takes effect at once; applying an empty format yields an empty text.
class QStringHelper {
public:
    QStringHelper() = delete;

    static constexpr QChar mLeftToRightMarker{u'\u200E'};
    static constexpr QChar mRightToLeftMarker{u'\u200F'};

    static QString mNameUnitsFormat;              // %1 name, %2 unit
    static QString mMLNameUnitsFormat;            // %1 name, %2 unit, on several lines
    static QString mDelimitedUnitFormat;          // %1 unit
    static QString mMeasNameWithChannelFormat;    // %1 name, %2 channel
    static QString mMeasSymbolWithChannelFormat;  // %1 symbol, %2 channel
    static QString mMeasNameWithSymbolNameFormat; // %1 name, %2 symbol; "%1 (%2)" from the start
    static QString mVideoAnalysisObjectNameFormat;

    // Bytes the text takes as UTF-16.
    static int GetByteLength(const QString &text);

    static QString BuildMeasurementUnitName(const QString &name, const QString &unit, bool multiLine,
                                            bool force);
    static QString GetMeasurementUnitNameDivider(bool multiLine, bool &nameBeforeUnit);
    static bool GetMeasurementUnitNameDividerPos(const QString &text, bool multiLine, bool fromEnd,
                                                 int &position);
    // On success the unit is text.mid(start, end - start).
    static bool GetUnitNamePositions(const QString &text, bool multiLine, bool fromEnd, int &start, int &end);

    static QString BuildDataName(const QString &name, const QString &channel, bool symbolForm);
    static QString BuildDataName(const QString &name, const QString &channel, const QString &unit,
                                 bool symbolForm);
    static QString BuildDataNameWithSymbol(const QString &name, const QString &symbolName, bool suppress);
    static QString BuildVideoAnalysisObjectName(const QString &first, const QString &second);

    static bool StringContainsEnglishDigits(const QString &text);

    // True when the character may not stand at that place of a calculator token.
    static bool IsNotValidCalculatorTokenCharacter(QChar character, bool first);
    // Appends the input's valid characters to out; true when any character was dropped.
    static bool ForceStringToValidCalculatorToken(const QString &input, QString &out);

    static void ConvertFontPointSizeToPixelSize(QString &styleSheet, int dotsPerInch);

    // order is the locale's component order such as "DD_MM_YYYY".
    static QString BuildQtDateFormat(const QString &order, const QString &separator, bool twoDigitDay,
                                     bool twoDigitMonth, bool fourDigitYear);
};
