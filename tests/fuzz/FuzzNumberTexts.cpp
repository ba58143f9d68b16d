// Number texts both ways: any text read as a number, and any double written in every form the
// formatter has, under settings taken from the input.

#include "FuzzSupport.h"

#include "base/locale/ZNumberFormatter.h"
#include "data/core/ZStringValue.h"

#include <cmath>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    Fuzz::Staging();
    if (size < 12)
        return 0;
    double value = 0.0;
    std::memcpy(&value, data, sizeof value);
    const uint8_t *settings = data + 8;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 12), static_cast<int>(size - 12));

    bool error = false;
    int decimals = 0;
    int exponent = 0;
    bool hasExponent = false;
    int mantissa = 0;
    ScientificNotationExponentFormatMode::Enum form{};
    ZNumberFormatter::StringToNumber(text, &error, &decimals, &exponent, &hasExponent, &mantissa, &form);
    ZNumberFormatter::StringToNumber(text, QStringLiteral(","), &error, &decimals, &exponent, &hasExponent,
                                     &mantissa, &form);
    ZDataValue number;
    number = ZStringValue(text);
    ZStringValue back(number);

    ZNumberFormatter f;
    f.SetNumericOutputFormatMode(static_cast<NumericOutputFormatMode::Enum>(settings[0] % 7));
    f.SetFixedPrecision(settings[1] % 40 - 4);
    f.SetSignificantFigures(settings[1] % 25 - 2);
    f.SetEngineeringNotationDecimals(settings[2] % 20 - 2);
    f.SetScientificNotationDigitsCount(settings[2] % 25 - 2);
    f.SetScientificNotationExponentFormatMode(
        static_cast<ScientificNotationExponentFormatMode::Enum>((settings[3] >> 2) % 4));
    f.SetSuperscriptExponent(settings[3] & 1);
    f.SetShowAsElapsedTime(settings[3] & 2);
    f.SetAllowAutoTransitionToScientificNotation(settings[3] & 0x40);
    f.SetScientificNotationExponentLowerTransitionThreshold(static_cast<int8_t>(settings[0]) / 4);
    f.SetScientificNotationExponentUpperTransitionThreshold(static_cast<int8_t>(settings[2]) / 4);
    f.SetAllowZeroThresholdDetection(settings[3] & 0x80);
    f.SetSymmetricalZeroLevelThresholds(std::ldexp(1.0, -static_cast<int>(settings[1] % 64)), settings[3] & 0x80);
    f.SetDateTimeFormat(static_cast<DateTimeFormat::Enum>(settings[1] % 9));
    f.SetNegativeNumberFormat(settings[0] % 5);
    f.SetCheckAllowedRange(settings[3] & 0x20);
    f.SetOutOfRangeDisplay(settings[2] % 4);
    f.GetTextualRepresentation(value);
    f.ConvertToDateTime(value);
    f.ConvertToDateTimeDelta(value);
    f.ConvertLatitudeLongitude(value);
    f.NumberToString(value, settings[1] % 40 - 4, settings[3] & 0x10);
    ZNumberFormatter::DoubleToString(value, settings[3] & 8, settings[1] % 40 - 4, settings[3] & 4,
                                     settings[3] & 0x40);
    ZNumberFormatter::IntegerToString(static_cast<int>(settings[0]) << 24 | settings[1] << 16 | settings[2],
                                      settings[3] & 1, settings[3] & 2);
    return 0;
}
