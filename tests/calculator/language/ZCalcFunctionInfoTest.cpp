/*
 * Checks the lookups of ZCalcFunctionInfo: the function table, localized names, argument types and
 * Greek letters. A function can be asked for by row number or by FuncType value, and the tests
 * hold the two ways against each other and against literal rows. Lookups that find nothing must
 * come back with a fixed neutral answer, so those answers are tested as closely as the hits. The
 * last test reads the GreekSymbols array directly and lets Python's unicodedata judge its letters.
 */
#include "calculator/language/ZCalcFunctionInfo.h"

#include "base/PythonRunner.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ZCalcParserLib;

TEST(ZCalcFunctionInfo, RowsAndLookups) {
    struct Row {
        unsigned int row;
        FuncType::Enum type;
        const char *name;
        ProcessingKind::Enum kind;
        int args;
        ArgType::Enum firstArg;
        ArgType::Enum returns;
        bool transform;
    };
    // The row numbers are written out as literals, so inserting or moving a table row fails here
    // even when the lookups by row and by type still agree with each other.
    const Row rows[] = {
        {0, FuncType::Plus, "+", ProcessingKind::Value, 2, ArgType::NumberOrMeasurement, ArgType::NumberOrMeasurement, false},
        {18, FuncType::TenPower, "10^", ProcessingKind::Value, 1, ArgType::NumberOrMeasurement, ArgType::NumberOrMeasurement, false},
        {26, FuncType::Factorial, "factorial", ProcessingKind::Value, 1, ArgType::NumberOrMeasurement, ArgType::NumberOrMeasurement, false},
        {27, FuncType::Not, "not", ProcessingKind::Value, 1, ArgType::NumberOrMeasurement, ArgType::NumberOrMeasurement, false},
        {39, FuncType::Integral, "integral", ProcessingKind::Integration, 2, ArgType::Measurement, ArgType::Measurement, true},
        {40, FuncType::Derivative, "derivative", ProcessingKind::Integration, 3, ArgType::IntegerAtLeastTwo, ArgType::Measurement, true},
        {43, FuncType::Period, "period", ProcessingKind::Periodic, 4, ArgType::NumberLiteral, ArgType::Number, true},
        {48, FuncType::Smooth, "smooth", ProcessingKind::Smoothing, 2, ArgType::OddInteger, ArgType::Measurement, true},
        {52, FuncType::Random, "random", ProcessingKind::Value, 0, ArgType::NoArgument, ArgType::Number, false},
        {56, FuncType::ValueAt, "valueAt", ProcessingKind::Filter, 2, ArgType::PositiveInteger, ArgType::Measurement, true},
        {62, FuncType::Neg, "neg", ProcessingKind::Output, 1, ArgType::NumberOrMeasurement, ArgType::NumberOrMeasurement, false},
        {63, FuncType::Diff, "diff", ProcessingKind::Integration, 2, ArgType::PositiveInteger, ArgType::Measurement, true},
    };
    ZCalcFunctionInfo info;
    EXPECT_EQ(info.GetFunctionCount(), 64u);
    EXPECT_EQ(info.GetGreekCount(), 24u);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(info.GetFunctionIndex(r.type), r.row);
        EXPECT_EQ(info.GetFunctionType(r.row), r.type);
        EXPECT_STREQ(info.GetFunctionName(r.row), r.name);
        EXPECT_STREQ(info.GetFunctionName(r.type), r.name);
        EXPECT_EQ(info.GetProcessingType(r.row), r.kind);
        EXPECT_EQ(info.GetFunctionArgCount(r.row), r.args);
        EXPECT_EQ(info.GetFunctionArgCount(r.type), r.args);
        EXPECT_EQ(info.GetFunctionArgType(r.row, 0), r.firstArg);
        EXPECT_EQ(info.GetFunctionReturnType(r.row), r.returns);
        EXPECT_EQ(info.RequiresTransform(r.row), r.transform);
    }
    // Every row's type finds that row, and the row count holds no type twice.
    for (unsigned int row = 0; row < 64; ++row)
        EXPECT_EQ(info.GetFunctionIndex(info.GetFunctionType(row)), row);

    // Row numbers and type values are separate numberings: 27 is the row of "not", but as a
    // FuncType it belongs to no row. A failed search returns 64, the row count, which is also what
    // None gives.
    EXPECT_EQ(info.GetFunctionIndex(static_cast<FuncType::Enum>(27)), 64u);
    EXPECT_EQ(info.GetFunctionIndex(FuncType::None), 64u);
    // Row 64 is one past the end and must be answered, not read. Output is the answer for a
    // missing row but also the real kind of "neg" in row 62, so the kind alone does not tell a
    // caller that the row was missing.
    EXPECT_EQ(info.GetFunctionType(64), FuncType::None);
    EXPECT_EQ(info.GetFunctionName(64u), nullptr);
    EXPECT_EQ(info.GetFunctionName(static_cast<FuncType::Enum>(27)), nullptr);
    EXPECT_EQ(info.GetProcessingType(64), ProcessingKind::Output);
    EXPECT_FALSE(info.RequiresTransform(64));
    EXPECT_EQ(info.GetFunctionArgCount(static_cast<FuncType::Enum>(27)), 0);
    EXPECT_EQ(info.GetFunctionReturnType(64), ArgType::NoArgument);
}

// A caller may ask for an argument position without checking the count first: positions past a
// function's last argument, and positions in a missing row, both give NoArgument.
TEST(ZCalcFunctionInfo, ArgumentTypesStopAtTheArgumentCount) {
    ZCalcFunctionInfo info;
    for (unsigned int argument = 0; argument < 6; ++argument)
        EXPECT_EQ(info.GetFunctionArgType(52, argument), ArgType::NoArgument) << argument; // random
    // period: 4, 4, 4, 2, nothing beyond
    EXPECT_EQ(info.GetFunctionArgType(43, 2), ArgType::NumberLiteral);
    // The last of the four arguments is position 3, so 4 is the first position past the end.
    EXPECT_EQ(info.GetFunctionArgType(43, 3), ArgType::Measurement);
    EXPECT_EQ(info.GetFunctionArgType(43, 4), ArgType::NoArgument);
    EXPECT_EQ(info.GetFunctionArgType(43, 5), ArgType::NoArgument);
    EXPECT_EQ(info.GetFunctionArgType(40, 2), ArgType::MeasurementReference); // derivative
    EXPECT_EQ(info.GetFunctionArgType(64, 0), ArgType::NoArgument);
}

TEST(ZCalcFunctionInfo, MathMLAndLocalizedNames) {
    ZCalcFunctionInfo info;
    EXPECT_STREQ(info.GetFunctionMML(FuncType::Plus), "+");
    EXPECT_STREQ(info.GetFunctionMML(FuncType::GreaterEqual), "&GreaterEqual;");
    EXPECT_STREQ(info.GetFunctionMML(FuncType::Sqrt), "&Sqrt;");
    EXPECT_EQ(info.GetFunctionMML(static_cast<FuncType::Enum>(27)), nullptr);
    // Without a localized name this lookup gives null, while GetFunctionName still gives the
    // built-in name.
    EXPECT_EQ(info.GetLocalizedFunctionName(FuncType::Sum), nullptr);

    ASSERT_TRUE(info.LocalizeFunctionName(FuncType::Sum, QStringLiteral("somme")));
    // Once set, the localized name replaces the built-in one for both the row and the type lookup.
    // The MathML name is kept apart and stays "sum".
    EXPECT_STREQ(info.GetFunctionName(38u), "somme");
    EXPECT_STREQ(info.GetFunctionName(FuncType::Sum), "somme");
    EXPECT_STREQ(info.GetFunctionMML(FuncType::Sum), "sum");
    // A second call replaces the first name, and letters outside ASCII come back as UTF-8.
    ASSERT_TRUE(info.LocalizeFunctionName(FuncType::Sum, QStringLiteral("Σumme")));
    EXPECT_STREQ(info.GetLocalizedFunctionName(FuncType::Sum), "Σumme");

    // 127 bytes of UTF-8 fit the name buffer; 128 do not, even when fewer characters.
    const QString fits = QString(63, QChar(0x00E9)) + QLatin1Char('x');
    // U+00E9 takes two bytes in UTF-8, so 63 of them and one "x" make 63 * 2 + 1 = 127 bytes,
    // which leaves room for the closing zero in 128.
    ASSERT_EQ(fits.toUtf8().size(), 127);
    EXPECT_TRUE(info.LocalizeFunctionName(FuncType::Abs, fits));
    EXPECT_EQ(std::strlen(info.GetFunctionName(FuncType::Abs)), 127u);
    // Here 64 characters make 128 bytes, one too many. The name is refused whole rather than cut,
    // and "limit" stays.
    EXPECT_FALSE(info.LocalizeFunctionName(FuncType::Limit, QString(64, QChar(0x00E9))));
    EXPECT_STREQ(info.GetFunctionName(FuncType::Limit), "limit");
    // A refused name must also leave an earlier localized name as it was, so Abs keeps the 127
    // bytes set above.
    EXPECT_FALSE(info.LocalizeFunctionName(FuncType::Abs, QString(200, QLatin1Char('a'))));
    EXPECT_STREQ(info.GetFunctionName(FuncType::Abs), fits.toUtf8().constData());

    // 0x41 masked to 6 bits is 0x01, which goes in from bit 10 upwards: 0x0C | 0x400 = 0x40C.
    info.SetLanguageID(0x0C, 0x41); // sub-language masked to 6 bits
    EXPECT_EQ(info.GetLanguageID(), 0x0C | (0x01 << 10));
}

TEST(ZCalcFunctionInfo, GreekLetters) {
    ZCalcFunctionInfo info;
    struct Case {
        const char *name;
        const char *letter;
    };
    // "Pi" and "PI" both give the capital and "pi" the small letter. Only whole names match:
    // "omegas" and "et" find nothing although "omega" and "eta" exist, and "beta" is not taken for
    // "eta".
    const Case cases[] = {
        {"pi", "π"}, {"Pi", "Π"}, {"PI", "Π"}, {"OMEGA", "Ω"}, {"omega", "ω"}, {"eta", "η"},
        {"beta", "β"}, {"omegas", nullptr}, {"et", nullptr}, {"", nullptr}, {"sigma", "σ"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT_STREQ compares text and accepts null on both sides, so the cases without a letter
        // can share this line.
        EXPECT_STREQ(info.GetGreekSymbolAsUTF8(c.name), c.letter);
    }
    EXPECT_EQ(info.GetGreekSymbolAsUTF8(nullptr), nullptr);
}

// The letters are the ones Unicode names after the table's ASCII names (Unicode spells LAMDA).
TEST(ZCalcFunctionInfo, GreekLettersMatchUnicodeNames) {
    // Each argument is one table entry, "name lower upper", in hex. The script splits it at the
    // spaces, so an entry must hold exactly two of them.
    const QString script = QStringLiteral(
        "import sys, unicodedata\n"
        "for arg in sys.argv[1:]:\n"
        "    name, lower, upper = bytes.fromhex(arg).decode('utf-8').split(' ')\n"
        "    key = 'LAMDA' if name == 'lambda' else name.upper()\n"
        "    ok = unicodedata.name(lower) == 'GREEK SMALL LETTER ' + key and "
        "unicodedata.name(upper) == 'GREEK CAPITAL LETTER ' + key\n"
        "    print(name, 'ok' if ok else 'bad')\n");
    QStringList arguments;
    for (const GreekSymbol &g : GreekSymbols) {
        // The id must equal the entry's position in the array, so reordering entries means
        // renumbering them.
        EXPECT_EQ(g.id, &g - GreekSymbols);
        EXPECT_EQ(g.alternativeName, nullptr);
        // Hex keeps the command line pure ASCII, so the Greek letters do not depend on how the
        // platform encodes process arguments.
        arguments << QString::fromLatin1((QByteArray(g.name) + ' ' + g.lower + ' ' + g.upper).toHex());
    }
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, arguments)) << out.constData();
    // Trimming drops the final newline, which would otherwise add an empty 25th entry to the
    // split.
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 24);
    for (const QByteArray &line : lines)
        EXPECT_TRUE(line.endsWith(" ok")) << line.constData();
}
