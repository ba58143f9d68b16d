// Number texts both ways: any text read as a number, and any double written in every form the
// formatter has, under settings taken from the input. The same settings, saved as a document
// element and opened again, must come back equal.

#include "FuzzSupport.h"

#include "base/locale/ZNumberFormatter.h"
#include "base/xml/DomUtils.h"
#include "data/core/ZStringValue.h"

#include <QDomDocument>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// NaN is unequal to itself, so two NaNs need the second clause to count as the same. Zeros of
// either sign compare equal, so a lost minus sign on zero is not reported.
bool SameDouble(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Every setting a formatter saves, compared as the document keeps them.
bool SameSaved(const ZNumberFormatter &a, const ZNumberFormatter &b) {
    double aLower = 0, aUpper = 0, bLower = 0, bUpper = 0, aZeroLower = 0, aZeroUpper = 0, bZeroLower = 0,
           bZeroUpper = 0;
    a.GetAllowedRanges(aLower, aUpper);
    b.GetAllowedRanges(bLower, bUpper);
    a.GetZeroLevelThresholds(aZeroLower, aZeroUpper);
    b.GetZeroLevelThresholds(bZeroLower, bZeroUpper);
    // A setting left out of this comparison can be lost in saving without any finding, so a newly
    // saved setting has to be added here as well.
    return a.GetNumericOutputFormatMode() == b.GetNumericOutputFormatMode() &&
           a.GetFixedPrecision() == b.GetFixedPrecision() && a.GetSignificantFigures() == b.GetSignificantFigures() &&
           a.GetEngineeringNotationDecimals() == b.GetEngineeringNotationDecimals() &&
           a.GetScientificNotationDigitsCount() == b.GetScientificNotationDigitsCount() &&
           SameDouble(aLower, bLower) && SameDouble(aUpper, bUpper) && SameDouble(a.mAccuracy, b.mAccuracy) &&
           a.GetAllowAutoTransitionToScientificNotation() == b.GetAllowAutoTransitionToScientificNotation() &&
           a.GetLowerScientificTransitionThresholdExponent() == b.GetLowerScientificTransitionThresholdExponent() &&
           a.GetUpperScientificTransitionThresholdExponent() == b.GetUpperScientificTransitionThresholdExponent() &&
           a.GetAllowZeroThresholdDetection() == b.GetAllowZeroThresholdDetection() &&
           SameDouble(aZeroLower, bZeroLower) && SameDouble(aZeroUpper, bZeroUpper);
}

// Saves the formatter, reopens the document from its text and reads it into a formatter set
// otherwise, which must then hold the same settings.
void CheckSavedAndReopened(const ZNumberFormatter &saved) {
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("Source"));
    document.appendChild(root);
    if (!DomUtils::WriteNumberFormatter(root, QStringLiteral("F"), saved))
        Fuzz::Fail("formatter not written");
    // Going through text rather than handing over the live document exposes digits lost when a
    // double is printed, and characters that do not survive XML.
    const QString text = document.toString();
    QDomDocument reopened;
    if (!reopened.setContent(text))
        Fuzz::Fail("written formatter is not XML: " + text.toStdString());
    // The target starts from unusual values so that a setting the reader skips shows up as a
    // difference. Left at its defaults, it would match a saved formatter that also held the
    // default, and the omission would pass.
    ZNumberFormatter opened;
    opened.SetNumericOutputFormatMode(NumericOutputFormatMode::LatitudeLongitude);
    opened.SetAllowedRanges(-1.0, 1.0);
    opened.SetScientificNotationExponentLowerTransitionThreshold(100);
    opened.SetScientificNotationExponentUpperTransitionThreshold(-100);
    if (!DomUtils::ReadNumberFormatter(reopened.documentElement(), QStringLiteral("F"), opened))
        Fuzz::Fail("formatter written but not read back: " + text.toStdString());
    if (!SameSaved(saved, opened))
        Fuzz::Fail("formatter read back differs: " + text.toStdString());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    Fuzz::Staging();
    // Bytes 0 to 7 are the value, 8 to 11 the settings, and the rest is the text. Twelve bytes are
    // therefore the least that can be used, and leave the text empty.
    if (size < 12)
        return 0;
    double value = 0.0;
    // Copied rather than cast, since the input need not be aligned for a double. Any bit pattern
    // can result, including NaN, the infinities and subnormals.
    std::memcpy(&value, data, sizeof value);
    const uint8_t *settings = data + 8;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 12), static_cast<int>(size - 12));

    bool error = false;
    int decimals = 0;
    int exponent = 0;
    bool hasExponent = false;
    int mantissa = 0;
    ScientificNotationExponentFormatMode::Enum form{};
    // The outcomes of these readings are not examined: any text may be refused, and the calls only
    // have to finish cleanly. The second one reads the same text with a comma passed in.
    ZNumberFormatter::StringToNumber(text, &error, &decimals, &exponent, &hasExponent, &mantissa, &form);
    ZNumberFormatter::StringToNumber(text, QStringLiteral(","), &error, &decimals, &exponent, &hasExponent,
                                     &mantissa, &form);
    ZDataValue number;
    number = ZStringValue(text);
    ZStringValue back(number);

    ZNumberFormatter f;
    f.SetNumericOutputFormatMode(static_cast<NumericOutputFormatMode::Enum>(settings[0] % 7));
    // The ranges run below zero and well up on purpose: precision spans -4 to 35 and significant
    // figures -2 to 22. One byte feeds several settings, so they vary together: 39 gives a
    // precision of 35 and 12 figures.
    f.SetFixedPrecision(settings[1] % 40 - 4);
    f.SetSignificantFigures(settings[1] % 25 - 2);
    f.SetEngineeringNotationDecimals(settings[2] % 20 - 2);
    f.SetScientificNotationDigitsCount(settings[2] % 25 - 2);
    // Bits 2 and 3 pick one of four forms, so 0x0C gives 3. The same bits serve again as flags for
    // DoubleToString below.
    f.SetScientificNotationExponentFormatMode(
        static_cast<ScientificNotationExponentFormatMode::Enum>((settings[3] >> 2) % 4));
    f.SetSuperscriptExponent(settings[3] & 1);
    f.SetShowAsElapsedTime(settings[3] & 2);
    f.SetAllowAutoTransitionToScientificNotation(settings[3] & 0x40);
    // The byte is read as signed, giving -32 to 31: 200 becomes -56 and then -14. The two
    // thresholds come from different bytes, so the lower may end up above the upper.
    f.SetScientificNotationExponentLowerTransitionThreshold(static_cast<int8_t>(settings[0]) / 4);
    f.SetScientificNotationExponentUpperTransitionThreshold(static_cast<int8_t>(settings[2]) / 4);
    f.SetAllowZeroThresholdDetection(settings[3] & 0x80);
    // The threshold is a power of two from 1 down to 2^-63; a byte of 10 gives 2^-10, about
    // 0.00098.
    f.SetSymmetricalZeroLevelThresholds(std::ldexp(1.0, -static_cast<int>(settings[1] % 64)), settings[3] & 0x80);
    f.SetDateTimeFormat(static_cast<DateTimeFormat::Enum>(settings[1] % 9));
    f.SetNegativeNumberFormat(settings[0] % 5);
    f.SetCheckAllowedRange(settings[3] & 0x20);
    f.SetOutOfRangeDisplay(settings[2] % 4);
    // The value may be NaN, infinite or huge here, so the date and angle conversions have to cope
    // with numbers that are no sensible date or angle.
    f.GetTextualRepresentation(value);
    f.ConvertToDateTime(value);
    f.ConvertToDateTimeDelta(value);
    f.ConvertLatitudeLongitude(value);
    f.NumberToString(value, settings[1] % 40 - 4, settings[3] & 0x10);
    ZNumberFormatter::DoubleToString(value, settings[3] & 8, settings[1] % 40 - 4, settings[3] & 4,
                                     settings[3] & 0x40);
    // Settings of 1, 2 and 3 make 0x01020003; bits 8 to 15 stay zero.
    ZNumberFormatter::IntegerToString(static_cast<int>(settings[0]) << 24 | settings[1] << 16 | settings[2],
                                      settings[3] & 1, settings[3] & 2);

    // Bounds, accuracy, thresholds and exponents from anywhere in their types, taken from the text
    // bytes when there are any: the setters accept all of them, so all must survive saving.
    double extra[4] = {-value, value, 0.0, -0.0};
    // The copy stops at the end of the input, so a short text replaces only the leading part: 8
    // text bytes change extra[0] and leave the other three at their defaults.
    std::memcpy(extra, data + 12, std::min(size - 12, sizeof extra));
    int32_t exponents[2] = {settings[0], -settings[2]};
    // Both exponents are read only when all eight bytes are present, that is from 52 bytes of
    // input on. Otherwise the lower stays within 0 to 255 and the upper within -255 to 0.
    if (size >= 12 + sizeof extra + sizeof exponents)
        std::memcpy(exponents, data + 12 + sizeof extra, sizeof exponents);
    // The first check runs with the modest settings above, before the extreme ones replace them,
    // so both kinds are saved for each input.
    CheckSavedAndReopened(f);
    // Bounds may be reversed or NaN: with no text bytes, a value of 5 asks for a range from 5 to
    // -5.
    f.SetAllowedRanges(value, extra[0]);
    if (settings[1] & 0x80) // otherwise the range stays as the pair setter left it
        f.SetAllowedRangeLower(extra[1]);
    f.SetAccuracy(extra[1]);
    // These replace the symmetrical pair set earlier, so the two thresholds no longer need to
    // mirror each other.
    f.SetZeroLevelLowerThreshold(extra[2]);
    f.SetZeroLevelUpperThreshold(extra[3]);
    f.SetScientificNotationExponentLowerTransitionThreshold(exponents[0]);
    f.SetScientificNotationExponentUpperTransitionThreshold(exponents[1]);
    CheckSavedAndReopened(f);
    return 0;
}
