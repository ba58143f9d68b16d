/*
 * Times ZNumberFormatter in both directions, number to text and text to number, beside the
 * standard library's routines on the same values. Values() supplies one fixed set of doubles,
 * which the formatting cases read directly and PlainTexts() turns into strings for the parsing
 * cases; dates, elapsed times and latitudes build sequences of their own. The formatter's signs
 * and templates are static members, so each benchmark that uses it calls AssignEnglishTexts()
 * first. Inputs of the parsing cases are prepared before the loop, and sums or character counts go
 * to DoNotOptimize so that the work is not optimized away.
 */
#include "BenchCheck.h"

#include "base/locale/ZNumberFormatter.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

// Turning a million recorded values into the texts of tables and axes, in every output form, the
// way a table column does: one formatter, one value after another.
namespace {

// Shared by the value set and the generated sequences, so that items per second compare directly
// between the benchmarks.
const std::size_t sCount = BenchPick<std::size_t>(1'000'000, 10'000);

// These are static and shared by all formatters, so a benchmark that relied on an earlier one to
// set them would change its result when run alone through a filter.
void AssignEnglishTexts() {
    ZNumberFormatter::mPositiveSign = QStringLiteral("+");
    ZNumberFormatter::mNegativeSign = QStringLiteral("-");
    ZNumberFormatter::mScientificExponentSign = QStringLiteral("E");
    ZNumberFormatter::mMultiplicationXSign = QStringLiteral("x");
    ZNumberFormatter::mMultiplicationStarSign = QStringLiteral("*");
    ZNumberFormatter::mExponentionSign = QStringLiteral("^");
    ZNumberFormatter::mScientificENotationFormat = QStringLiteral("%1E%2");
    ZNumberFormatter::mScientificX10ToTheFormat = QStringLiteral("%1x10%2");
    ZNumberFormatter::mScientificStar10ToTheFormat = QStringLiteral("%1*10%2");
    ZNumberFormatter::SetNonNumericResultStrings(QString::fromUtf8(u8"∞"), QString::fromUtf8(u8"-∞"),
                                                 QStringLiteral("NAN"));
}

// Values spread over many decades and both signs, as sensors and calculations produce them.
const std::vector<double> &Values() {
    // Built once, at the first call, and then shared by reference. The fixed seed gives the
    // formatter and its references the same numbers in each run of the program.
    static const std::vector<double> values = [] {
        std::mt19937_64 random(42);
        // The product stays within 10^10 in magnitude: a mantissa of 7.5 with exponent -3 gives
        // 0.0075, one of -2 with exponent 9 gives -2,000,000,000.
        std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
        std::uniform_int_distribution<int> exponent(-6, 9);
        std::vector<double> v(sCount);
        for (double &x : v)
            x = mantissa(random) * std::pow(10.0, exponent(random));
        return v;
    }();
    return values;
}

// The formatter comes by non-const reference, so the non-const GetTextualRepresentation is the one
// timed; BM_FormatConst has its own loop for the const one. An item is one value, not one pass
// over the set.
void FormatAll(benchmark::State &state, ZNumberFormatter &formatter, const std::vector<double> &values) {
    for (auto _ : state) {
        std::size_t characters = 0;
        for (const double v : values)
            characters += static_cast<std::size_t>(formatter.GetTextualRepresentation(v).size());
        benchmark::DoNotOptimize(characters);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values.size()));
}

// The mode and digits come from the BENCHMARK_CAPTURE lines below, one registered case for each
// output form.
void BM_Format(benchmark::State &state, NumericOutputFormatMode::Enum mode, int digits) {
    AssignEnglishTexts();
    ZNumberFormatter formatter(0.0, mode, digits);
    FormatAll(state, formatter, Values());
}

void BM_FormatElapsedTime(benchmark::State &state) {
    AssignEnglishTexts();
    ZNumberFormatter formatter(0.0, NumericOutputFormatMode::DateTime, 0);
    formatter.SetShowAsElapsedTime(true);
    std::vector<double> seconds(sCount);
    for (std::size_t i = 0; i < sCount; ++i)
        seconds[i] = 0.37 * static_cast<double>(i);
    FormatAll(state, formatter, seconds);
}

// A step of 61 s changes the minutes as well as the seconds from one value to the next. A million
// steps cover about 706 days, so days, months and years change too.
void BM_FormatDateTime(benchmark::State &state) {
    AssignEnglishTexts();
    ZNumberFormatter formatter(0.0, NumericOutputFormatMode::DateTime, 0);
    std::vector<double> seconds(sCount);
    for (std::size_t i = 0; i < sCount; ++i)
        seconds[i] = 1.7e9 + 61.0 * static_cast<double>(i);
    FormatAll(state, formatter, seconds);
}

// The values sweep the allowed range evenly from its lower end: of a million, the first is -90,
// the one at index 500,000 is 0 and the last is 89.99982, so 90 itself is not reached.
void BM_FormatLatitude(benchmark::State &state) {
    AssignEnglishTexts();
    ZNumberFormatter formatter(0.0, NumericOutputFormatMode::LatitudeLongitude, 2);
    formatter.SetAllowedRanges(-90.0, 90.0);
    std::vector<double> degrees(sCount);
    for (std::size_t i = 0; i < sCount; ++i)
        degrees[i] = -90.0 + 180.0 * static_cast<double>(i) / sCount;
    FormatAll(state, formatter, degrees);
}

// The const form, which edit fields and data-value texts use.
void BM_FormatConst(benchmark::State &state) {
    // The formatter is declared const to select the const overload, which also rules out FormatAll
    // with its non-const reference.
    AssignEnglishTexts();
    const ZNumberFormatter formatter(0.0, NumericOutputFormatMode::SignificantFigures, 6);
    for (auto _ : state) {
        std::size_t characters = 0;
        for (const double v : Values())
            characters += static_cast<std::size_t>(formatter.GetTextualRepresentation(v).size());
        benchmark::DoNotOptimize(characters);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sCount));
}

// The texts are written once, before the loop, by the formatter itself, so only StringToNumber is
// timed. It is called here without a decimal point, unlike in the two benchmarks that follow.
void BM_Parse(benchmark::State &state) {
    AssignEnglishTexts();
    ZNumberFormatter formatter(0.0, NumericOutputFormatMode::ScientificNotation, 8);
    std::vector<QString> texts;
    texts.reserve(sCount);
    for (const double v : Values())
        texts.push_back(formatter.GetTextualRepresentation(v));
    for (auto _ : state) {
        double sum = 0.0;
        for (const QString &text : texts)
            sum += ZNumberFormatter::StringToNumber(text);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sCount));
}

// Plain texts as "%.8e" writes them: ours against strtod and std::from_chars on the same texts.
std::vector<std::string> PlainTexts() {
    std::vector<std::string> texts;
    texts.reserve(sCount);
    for (const double v : Values()) {
        // "%.8e" needs at most 16 characters for a finite double, as in -1.23456789e-300, so 64
        // leave ample room.
        char text[64];
        std::snprintf(text, sizeof text, "%.8e", v);
        texts.emplace_back(text);
    }
    return texts;
}

// The conversion to QString stays outside the loop, so the parser is timed on ready UTF-16 text
// while its references read the ASCII bytes.
void BM_ParsePlain(benchmark::State &state) {
    AssignEnglishTexts();
    std::vector<QString> texts;
    for (const std::string &text : PlainTexts())
        texts.push_back(QString::fromStdString(text));
    for (auto _ : state) {
        double sum = 0.0;
        for (const QString &text : texts)
            sum += ZNumberFormatter::StringToNumber(text, QStringLiteral("."));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sCount));
}

// The same texts, a third each as typed, with a decimal comma, and in Arabic-Indic digits with the
// Arabic decimal separator: the reference is BM_ParseStrtod on their ASCII form.
void BM_ParseMixed(benchmark::State &state) {
    AssignEnglishTexts();
    // Each text carries its own decimal point, as the parser has to be told which one applies.
    std::vector<std::pair<QString, QString>> texts; // text, decimal point
    std::size_t i = 0;
    for (const std::string &ascii : PlainTexts()) {
        QString text = QString::fromStdString(ascii);
        QString point = QStringLiteral(".");
        // The remainder picks the form: indices 0, 3, 6 stay as they are, 1, 4, 7 get the comma,
        // and 2, 5, 8 the Arabic digits. Neighbouring texts thus differ in form, and the parser
        // meets a change at each call.
        if (i % 3 == 1) {
            text.replace(QLatin1Char('.'), QLatin1Char(','));
            point = QStringLiteral(",");
        } else if (i % 3 == 2) {
            for (QChar &c : text) {
                // The text is still ASCII here, so the difference is 0 to 9: '5' becomes U+0665.
                // The signs and the exponent's 'e' stay ASCII.
                if (c.isDigit())
                    c = QChar(0x0660 + (c.unicode() - '0'));
                else if (c == QLatin1Char('.'))
                    c = QChar(0x066B);
            }
            point = QString(QChar(0x066B));
        }
        texts.emplace_back(text, point);
        ++i;
    }
    for (auto _ : state) {
        double sum = 0.0;
        for (const auto &[text, point] : texts)
            sum += ZNumberFormatter::StringToNumber(text, point);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sCount));
}

// strtod needs a terminated string, hence c_str(), and takes its decimal point from the C locale;
// the texts are written by snprintf under the same locale.
void BM_ParseStrtod(benchmark::State &state) {
    const std::vector<std::string> texts = PlainTexts();
    for (auto _ : state) {
        double sum = 0.0;
        for (const std::string &text : texts)
            sum += std::strtod(text.c_str(), nullptr);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sCount));
}

void BM_ParseFromChars(benchmark::State &state) {
    const std::vector<std::string> texts = PlainTexts();
    for (auto _ : state) {
        double sum = 0.0;
        for (const std::string &text : texts) {
            // from_chars leaves the value untouched when it fails, so the zero keeps a failed text
            // from adding an undefined number to the sum.
            double value = 0.0;
            std::from_chars(text.data(), text.data() + text.size(), value);
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sCount));
}

// The same precision written by snprintf, the reference for each output form.
void BM_Snprintf(benchmark::State &state, const char *format) {
    // snprintf returns the length without the terminator. The longest case here, "%.3f" on a value
    // near -10^10, takes 15 characters, so the buffer does not cut the text.
    const std::vector<double> &values = Values();
    for (auto _ : state) {
        std::size_t characters = 0;
        char text[64];
        for (const double v : values)
            characters += static_cast<std::size_t>(std::snprintf(text, sizeof text, format, v));
        benchmark::DoNotOptimize(characters);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values.size()));
}

// The same precision written by std::to_chars into a local buffer: the floor of each output form.
void BM_ToChars(benchmark::State &state, std::chars_format format, int precision) {
    // to_chars writes no terminator and returns the end of the text, so the length is that pointer
    // minus the buffer's start. No format string is parsed and nothing is allocated.
    const std::vector<double> &values = Values();
    for (auto _ : state) {
        std::size_t characters = 0;
        char text[64];
        for (const double v : values)
            characters += static_cast<std::size_t>(std::to_chars(text, text + sizeof text, v, format, precision).ptr - text);
        benchmark::DoNotOptimize(characters);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values.size()));
}

// Uses a default-constructed formatter; its reference is the snprintf case registered under the
// name NumberToString with "%.3f".
void BM_NumberToString(benchmark::State &state) {
    AssignEnglishTexts();
    const ZNumberFormatter formatter;
    for (auto _ : state) {
        std::size_t characters = 0;
        for (const double v : Values())
            characters += static_cast<std::size_t>(formatter.NumberToString(v, 3, false).size());
        benchmark::DoNotOptimize(characters);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sCount));
}

} // namespace

BENCHMARK(BM_ParsePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseMixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseStrtod)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseFromChars)->Unit(benchmark::kMillisecond);
// The second argument only names the case, giving BM_Format/FixedDecimals; what follows it is
// passed on after the state.
BENCHMARK_CAPTURE(BM_Format, FixedDecimals, NumericOutputFormatMode::FixedDecimals, 2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Format, ScientificNotation, NumericOutputFormatMode::ScientificNotation, 3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Format, SignificantFigures, NumericOutputFormatMode::SignificantFigures, 4)
    ->Unit(benchmark::kMillisecond);
// This form has no reference below, as neither printf nor to_chars can write exponents in
// multiples of three.
BENCHMARK_CAPTURE(BM_Format, EngineeringNotation, NumericOutputFormatMode::EngineeringNotation, 3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Snprintf, FixedDecimals, "%.2f")->Unit(benchmark::kMillisecond);
// "%.2e" writes one digit before the point and two after it, three significant digits in all,
// which is why the formatter's case above asks for 3.
BENCHMARK_CAPTURE(BM_Snprintf, ScientificNotation, "%.2e")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Snprintf, SignificantFigures, "%.4g")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ToChars, FixedDecimals, std::chars_format::fixed, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ToChars, ScientificNotation, std::chars_format::scientific, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ToChars, SignificantFigures, std::chars_format::general, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumberToString)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Snprintf, NumberToString, "%.3f")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatDateTime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatElapsedTime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatLatitude)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatConst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);
