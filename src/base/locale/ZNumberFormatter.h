#pragma once
#include "base/locale/ZDecimalDigits.h"
#include "base/locale/ZNumberSymbols.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// The form of a formatter's text. Stored in documents: the values are fixed.
namespace NumericOutputFormatMode {
enum Enum {
    ScientificNotation = 0,  // one integer digit, decimals, a power of ten
    FixedDecimals = 1,       // a fixed number of decimals
    SignificantFigures = 2,  // a number of significant digits
    EngineeringNotation = 3, // exponent a multiple of three
    DateTime = 4,            // seconds since the epoch, or an elapsed time in seconds
    LatitudeLongitude = 5,   // degrees and minutes with a hemisphere letter
    DateTimeMilliseconds = 6 // like DateTime; an elapsed time is in milliseconds
};
} // namespace NumericOutputFormatMode

// How a power of ten is written (English texts).
namespace ScientificNotationExponentFormatMode {
enum Enum {
    ScientificENotation = 0,   // 1.23E+4
    ScientificStar10ToThe = 1, // 1.23*10⁴
    ScientificX10ToThe = 2,    // 1.23x10⁴
    ScientificNone = 3         // no exponent written
};
} // namespace ScientificNotationExponentFormatMode

// Index into the process-wide date-time format table.
namespace DateTimeFormat {
enum Enum {
    DateTimeNone = 0,
    LocaleDateTime = 1,
    Year = 2,
    Month = 3,
    DayOfWeek = 4,
    LocaleTime = 5,
    MonthYear = 6,
    DayOfWeekLocaleDate = 7,
    LocaleDate = 8
};
} // namespace DateTimeFormat

// Turns numbers into the texts the user sees in graphs, tables, meters and edit fields, and reads
// typed numbers back. A small copyable value: each data source, bundle input, calculation,
// renderer and edit field owns one and changes its settings rather than making new ones.
//
// The formatter's own settings and cached text belong to whoever holds it (one thread at a time).
// The process-wide texts (decimal point, signs, exponent formats, the date-time table) are one
// shared snapshot: any thread may format while the GUI thread updates the locale or assigns them.
class ZNumberFormatter {
public:
    struct NumberTokens {
        double mantissa = 0.0; // |value| scaled into [1, 10); 0 for zero, NaN and infinity
        int32_t exponent = 0;
        bool isNegative = false;
        bool isInZeroBand = false;
        bool isInfinite = false;
        bool isNotANumber = false;
    };

    // The layout of a number's text.
    struct FormatControls {
        bool superscriptExponent = false;
        int32_t integerDigits = 0;
        bool showDecimalPoint = false;
        int32_t decimalDigits = 0;
        int32_t integerZeros = 0;
        int32_t leadingDecimalZeros = 0;
        bool showExponent = false;
        bool showAccuracy = false;
        ScientificNotationExponentFormatMode::Enum exponentFormatMode =
            ScientificNotationExponentFormatMode::ScientificX10ToThe;
    };

    ZNumberFormatter();
    explicit ZNumberFormatter(double value);
    ZNumberFormatter(double value, NumericOutputFormatMode::Enum mode, int digits);
    ZNumberFormatter(const ZNumberFormatter &other);
    ZNumberFormatter &operator=(const ZNumberFormatter &other);
    ~ZNumberFormatter();

    // Compares the settings (and the modified and stale flags), not the value or the text.
    bool operator!=(const ZNumberFormatter &other) const;
    bool operator==(const ZNumberFormatter &other) const { return !(*this != other); }

    void Initialize();
    void InitializeDefaultNumericSettings();
    void SetDefaultPrecision();

    // Setters. Each marks the formatter modified and its text stale when it stores a value; the
    // digit counts are clamped to their limits and then answer false.
    void SetNumericValue(double value);
    void SetNumericOutputFormatMode(NumericOutputFormatMode::Enum mode);
    bool SetDisplayDigitsCount(int digits);
    bool SetScientificNotationDigitsCount(int digits);
    bool SetFixedPrecision(int decimals);
    bool SetSignificantFigures(int figures);
    bool SetEngineeringNotationDecimals(int decimals);
    void SetAllowAutoTransitionToScientificNotation(bool allow);
    void SetScientificNotationExponentLowerTransitionThreshold(int exponent);
    void SetScientificNotationExponentUpperTransitionThreshold(int exponent);
    void SetAllowZeroThresholdDetection(bool allow);
    void SetZeroLevelLowerThreshold(double threshold);
    void SetZeroLevelUpperThreshold(double threshold);
    // The flag is accepted for callers' sake; detection is switched by SetAllowZeroThresholdDetection.
    void SetSymmetricalZeroLevelThresholds(double threshold, bool allowDetection);
    void SetAllowedRanges(double a, double b);
    void SetAllowedRangeLower(double lower);
    void SetAllowedRangeUpper(double upper);
    void SetAccuracy(double accuracy);
    void SetDateTimeFormat(DateTimeFormat::Enum format);
    void SetScientificNotationExponentFormatMode(ScientificNotationExponentFormatMode::Enum mode);
    void SetSuperscriptExponent(bool superscript);
    // The public fields below may also be written directly; these setters mark the formatter too.
    void SetNegativeNumberFormat(int format);
    void SetCheckAllowedRange(bool check);
    void SetOutOfRangeDisplay(int display);
    void SetShowAccuracy(bool show);
    void SetShowAsElapsedTime(bool elapsed);

    NumericOutputFormatMode::Enum GetNumericOutputFormatMode() const { return mOutputFormatMode; }
    int GetDisplayDigitsCount() const;
    int GetScientificNotationDigitsCount() const { return mScientificNotationDigits; }
    int GetFixedPrecision() const { return mFixedPrecision; }
    int GetSignificantFigures() const { return mSignificantFigures; }
    int GetEngineeringNotationDecimals() const { return mEngineeringNotationDecimals; }
    bool GetAllowAutoTransitionToScientificNotation() const {
        return mAllowAutoTransitionToScientificNotation;
    }
    int GetLowerScientificTransitionThresholdExponent() const {
        return mLowerScientificTransitionThresholdExponent;
    }
    int GetUpperScientificTransitionThresholdExponent() const {
        return mUpperScientificTransitionThresholdExponent;
    }
    bool GetAllowZeroThresholdDetection() const { return mAllowZeroThresholdDetection; }
    void GetZeroLevelThresholds(double &lower, double &upper) const;
    void GetAllowedRanges(double &lower, double &upper) const;
    ScientificNotationExponentFormatMode::Enum GetScientificNotationExponentFormatMode() const {
        return mScientificNotationExponentFormatMode;
    }
    bool GetSuperscriptExponent() const { return mSuperscriptExponent; }
    DateTimeFormat::Enum GetDateTimeFormat() const { return mDateTimeFormat; }
    bool GetUseNativeDigits() const { return mUseNativeDigits; }
    double GetNumericValue() const { return mValue; }
    // 0 inside the allowed range, 2 above it, 3 below it.
    int GetRangeStatus() const { return mRangeStatus; }

    // Text of a value. The non-const form keeps the value and caches its text, for values that
    // come one after another through one formatter; the const form leaves the formatter alone.
    QString GetTextualRepresentation(double value);
    QString FormatString(double value) { return GetTextualRepresentation(value); }
    QString GetTextualRepresentation();
    QString GetTextualRepresentation(double value) const;

    NumberTokens TokenizeValueToDisplay(double lowerZero, double upperZero, double value,
                                        bool useGivenValue) const;
    // Text of value (or of the current display value) under the given settings; range marks,
    // accuracy and negative format are the formatter's own.
    QString Convert(NumericOutputFormatMode::Enum mode, bool superscript,
                    ScientificNotationExponentFormatMode::Enum exponentForm, int significantFigures,
                    int fixedDecimals, int scientificDigits, int engineeringDecimals, bool zeroDetection,
                    double lowerZero, double upperZero, bool autoTransition, int lowerTransition,
                    int upperTransition, double value, bool useGivenValue) const;
    // The const form: the exponent is written as the language prefers. The four texts are left
    // alone; effectiveMode receives the mode actually used (scientific when the transition applied).
    QString Convert(QString &text1, QString &text2, QString &text3, QString &text4,
                    NumericOutputFormatMode::Enum &effectiveMode, double value, bool useGivenValue) const;
    // Assembles a text from tokens whose mantissa is already rounded to the digits the controls take.
    QString ConstructString(const NumberTokens &tokens, const FormatControls &controls) const;
    void ConstructExponentString(QString &text, int exponent) const;
    QString ConvertToSuperscript(int exponent) const;
    QString ConvertToDateTime(double value) const;
    QString ConvertToDateTimeDelta(double value) const;
    QString ConvertLatitudeLongitude(double value) const;
    // Plain ASCII text, "." and "e", whatever the locale and the settings.
    QString NumberToString(double value, int decimals, bool allowExponent) const;

    // Language digits: "." becomes the language's decimal point and ASCII digits its own digits.
    static void SubstituteNativeDigits(QString &text);
    static void CheckSubstituteNativeDigits(QString &text);

    // Reading and plain texts, without a formatter's settings.
    static double StringToNumber(const QString &text, const QString &decimalPoint, bool *error = nullptr,
                                 int *decimals = nullptr, int *exponent = nullptr,
                                 bool *hasExponent = nullptr, int *mantissaDigits = nullptr,
                                 ScientificNotationExponentFormatMode::Enum *exponentForm = nullptr);
    static double StringToNumber(const QString &text, bool *error = nullptr, int *decimals = nullptr,
                                 int *exponent = nullptr, bool *hasExponent = nullptr,
                                 int *mantissaDigits = nullptr,
                                 ScientificNotationExponentFormatMode::Enum *exponentForm = nullptr);
    // With the given symbols in place of the process-wide ones: texts of a fixed syntax, such as the
    // calculator's literals, read alike in every locale.
    static double StringToNumber(const QString &text, const ZNumberSymbols &symbols, bool *error = nullptr);
    static QString IntegerToString(int value, bool signFirst, bool showPlus);
    static QString DoubleToString(double value, bool trimZeros, int decimals, bool signFirst,
                                  bool allowAutoTransition);
    static bool ContainsNonNativeDigits(const char *text);
    // On a change, *out receives a new UTF-8 array that the caller releases with delete[].
    static bool SubstituteNativeDigits(const char *text, char **out);

    // Copies of the process-wide texts.
    static QString GetDecimalPoint();
    static QString GetThousandsSeparator();
    static QString GetPositiveSign();
    static QString GetNegativeSign();
    static QString GetMultiplicationStarSign();
    static QString GetMultiplicationXSign();
    static QString GetScientificStar10ToTheFormat();
    static QString GetScientificX10ToTheFormat();
    static QString GetExponentiationSign();
    static QString GetScientificExponentSign();

    static void SetNonNumericResultStrings(const QString &positiveInfinity, const QString &negativeInfinity,
                                           const QString &notANumber);
    // Re-reads the language's conventions into the shared texts (GUI thread, after a language change).
    static void UpdateCurrentLocaleSettings();
    static void UpdateCurrentDecimalPoint();
    static void UpdateDateTimeFormatsAndSeparators();
    static void UpdateCurrentGroupingFormatAndSeparator();
    static QString ConstructDateTimeLocaleDefaultFormatString();
    static QString ConstructDateLocaleDefaultFormatString();

    // The process-wide texts: read them as QStrings, assign them like QStrings.
    static ZNumberSymbol<QString> mDecimalPoint;
    static ZNumberSymbol<QString> mGroupingSeparator;
    static ZNumberSymbol<QString> mHoursMinutesSeperator;
    static ZNumberSymbol<QString> mMinutesSecondsSeperator;
    static ZNumberSymbol<QString> mDateSeparator;
    static ZNumberSymbol<QString> mSuperscriptMinus;
    static ZNumberSymbol<QString> mSuperscriptPlus;
    static ZNumberSymbol<QString> mPositiveSign;
    static ZNumberSymbol<QString> mNegativeSign;
    static ZNumberSymbol<QString> mMultiplicationStarSign;
    static ZNumberSymbol<QString> mMultiplicationXSign;
    static ZNumberSymbol<QString> mExponentionSign;
    static ZNumberSymbol<QString> mScientificExponentSign;
    static ZNumberSymbol<QString> mScientificENotationFormat;
    static ZNumberSymbol<QString> mScientificX10ToTheFormat;
    static ZNumberSymbol<QString> mScientificStar10ToTheFormat;
    static ZNumberSymbol<QString> mPositiveInfinity;
    static ZNumberSymbol<QString> mNegativeInfinity;
    static ZNumberSymbol<QString> mNotANumber;
    static ZNumberSymbol<QStringList> sDateTimeFormatStrings;

    // Settings without setters of their own in older callers; written directly by owners.
    int32_t mNegativeNumberFormat = 1; // 0 (t), 1 -t, 2 - t, 3 t-, 4 t -
    bool mShowAccuracy = false;        // append " ± " and the accuracy
    bool mShowAsElapsedTime = false;   // date-time modes show an elapsed time
    bool mCheckAllowedRange = false;
    int32_t mOutOfRangeDisplay = 2; // 1 "***", 2 value and " >" or " <", 3 the violated bound
    double mAccuracy = 0.0;         // saved as "Resolution"

private:
    static double StringToNumberWith(const QString &text, const ZNumberSymbols &symbols, const QString &decimalPoint,
                                     bool *error, int *decimals, int *exponent, bool *hasExponent,
                                     int *mantissaDigits, ScientificNotationExponentFormatMode::Enum *exponentForm);
    struct Options;
    // The directly written fields as they were when mText was made: a change of them makes the
    // cached text stale even without a setter.
    struct DirectFields {
        int32_t negativeNumberFormat = 1;
        bool showAccuracy = false;
        bool showAsElapsedTime = false;
        bool checkAllowedRange = false;
        int32_t outOfRangeDisplay = 2;
        double accuracy = 0.0;
        bool operator==(const DirectFields &other) const;
    };
    struct NoLocaleRefresh {};

    // A default formatter for the texts inside a text (accuracy, minutes): it does not re-read
    // the locale, so that one text is made from one snapshot of the shared texts.
    ZNumberFormatter(NoLocaleRefresh, double value, NumericOutputFormatMode::Enum mode, int digits);

    void Mark();
    void CopySettings(const ZNumberFormatter &other);
    Options GetOptions() const;
    // Here, so that a text made value after value takes them without a call.
    DirectFields GetDirectFields() const {
        return DirectFields{mNegativeNumberFormat, mShowAccuracy,      mShowAsElapsedTime,
                            mCheckAllowedRange,    mOutOfRangeDisplay, mAccuracy};
    }
    // digits, when given, receives the value's digits (none for what shows as zero) and holds the
    // mantissa in their stead: it is then left 0, as reading it back from them is the slow part.
    static NumberTokens Tokenize(double value, double lowerZero, double upperZero, ZDecimalDigits *digits = nullptr);

    // valueDigits are the digits Tokenize gave for value. The text goes to out, whose buffer is
    // reused when nothing else shares it.
    void Compose(const ZNumberSymbols &symbols, const Options &options, double value,
                 const NumberTokens &tokens, const ZDecimalDigits &valueDigits,
                 NumericOutputFormatMode::Enum *effectiveMode, QString &out) const;
    QString ComposeOwn(const ZNumberSymbols &symbols, double value) const;
    void Assemble(const ZNumberSymbols &symbols, const ZDecimalDigits &digits, bool isNegative,
                  int exponent, const FormatControls &controls, QString &out) const;
    QString PlainExponentText(const ZNumberSymbols &symbols, int exponent) const;
    QString SuperscriptText(const ZNumberSymbols &symbols, int exponent) const;
    QString DateTimeText(const ZNumberSymbols &symbols, double value,
                         NumericOutputFormatMode::Enum mode) const;
    QString ElapsedTimeText(const ZNumberSymbols &symbols, double value,
                            NumericOutputFormatMode::Enum mode) const;
    QString LatitudeLongitudeText(const ZNumberSymbols &symbols, double value, int fixedDecimals) const;
    static void SubstituteNativeDigitsInPlace(QString &text);

    NumberTokens mTokens;
    ZDecimalDigits mDigits; // of mDisplayValue, with mTokens
    double mValue = 0.0;
    bool mSuperscriptExponent = true;
    bool mSettingsModified = false;
    bool mTextStale = true;
    NumericOutputFormatMode::Enum mOutputFormatMode = NumericOutputFormatMode::FixedDecimals;
    int32_t mSignificantFigures = 3;
    int32_t mFixedPrecision = 2;
    int32_t mScientificNotationDigits = 3;
    int32_t mEngineeringNotationDecimals = 3;
    bool mAllowAutoTransitionToScientificNotation = true;
    int32_t mLowerScientificTransitionThresholdExponent = -4;
    int32_t mUpperScientificTransitionThresholdExponent = 7;
    ScientificNotationExponentFormatMode::Enum mScientificNotationExponentFormatMode =
        ScientificNotationExponentFormatMode::ScientificX10ToThe;
    DateTimeFormat::Enum mDateTimeFormat = DateTimeFormat::LocaleDateTime;
    bool mAllowZeroThresholdDetection = false;
    double mZeroLevelLowerThreshold = -0.0;
    double mZeroLevelUpperThreshold = 0.0;
    double mAllowedRangeLower = -1.7976931348623158e307;
    double mAllowedRangeUpper = 1.7976931348623158e307;
    int32_t mRangeStatus = 0;
    bool mUseNativeDigits = false;
    QString mText;
    double mDisplayValue = 0.0;
    DirectFields mTextFields;
};
