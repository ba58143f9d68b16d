#include "ParserFixture.h"

#include "base/PythonRunner.h"

#include "calculator/language/ZCalcNameDelimiting.h"

#include <gtest/gtest.h>

#include <QTemporaryFile>

#include <algorithm>
#include <cstring>
#include <random>

#include <time.h>

using namespace ZCalcParserLib;

namespace {

class ZCalcParserTest : public ::testing::Test, protected ParserSetup {
protected:
    const ASTNode *Root() const { return parser.GetStagedExpression()->GetRoot(); }
};

TEST_F(ZCalcParserTest, EmptyAndBlankTexts) {
    parser.ParseFromString("", false);
    ASSERT_NE(parser.GetStagedExpression(), nullptr);
    EXPECT_EQ(parser.GetStagedExpression()->GetRoot(), nullptr);
    EXPECT_EQ(parser.GetStagedExpressionResultInfo().validity, ExpressionValidity::NoTree);

    testing::internal::CaptureStdout();
    EXPECT_EQ(Parse("   "), "29\"   \"");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "> ");
    EXPECT_EQ(parser.GetStagedExpressionResultInfo().validity, ExpressionValidity::SyntaxError);
    EXPECT_EQ(Root()->state, EvaluationState::Error);

    parser.ClearParseState(true);
    EXPECT_EQ(parser.GetStagedExpression(), nullptr);
    EXPECT_EQ(parser.GetStagedExpressionType(), NodeType::MissingReference);
    EXPECT_EQ(parser.GetStagedExpressionResultInfo().validity, ExpressionValidity::NoTree);
}

// Owners reach the parser through its interfaces: the same parser, the same staged expression.
TEST_F(ZCalcParserTest, ReachedThroughItsInterfaces) {
    ICalculationParserConfiguration &configuration = parser;
    ICalculationParser &parsing = parser;
    configuration.SetUsesDecimalComma(true);
    EXPECT_TRUE(parser.GetUsesDecimalComma());
    EXPECT_EQ(parsing.ParseFromString(QStringLiteral("a = 1,5"), false), 0);
    EXPECT_EQ(parsing.GetStagedExpressionType(), NodeType::Assignment);
    EXPECT_EQ(configuration.GetStagedExpressionValidity(), parser.GetStagedExpressionValidity());
    QStringList undefined;
    EXPECT_FALSE(parsing.GetUndefinedSymbols(undefined, ScopeType::User)); // none
    EXPECT_TRUE(undefined.isEmpty());
    parsing.ClearParseState();
    EXPECT_EQ(parser.GetStagedExpression(), nullptr);
    configuration.SetUsesDecimalComma(false);
}

TEST_F(ZCalcParserTest, AssignmentsAndUndefinedNames) {
    EXPECT_EQ(Parse("y = 2x + z"), "27(y, 5(9(2, x), z))");
    EXPECT_EQ(parser.GetStagedExpressionType(), NodeType::Assignment);
    symbol *y = parser.GetStagedExpressionAssignmentSymbol(false);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(parser.GetAssignedSymbol(), y);
    EXPECT_EQ(y->scope, ScopeType::User);
    QStringList undefined;
    EXPECT_TRUE(parser.GetUndefinedSymbols(undefined, ScopeType::User));
    EXPECT_EQ(undefined, (QStringList{QStringLiteral("x"), QStringLiteral("z")}));
    EXPECT_FALSE(parser.HasUndefinedSymbol(y));

    // A staging copy stands in for the target; the real symbol is its counterpart.
    parser.ClearParseState(true);
    parser.ParseFromString("y = 3", true);
    symbol *copy = parser.GetStagedExpressionAssignmentSymbol(false);
    EXPECT_NE(copy, y);
    EXPECT_EQ(copy->counterpart, y);
    EXPECT_EQ(parser.GetStagedExpressionAssignmentSymbol(true), y);

    // A constant of the constants scope is not redefined: the user scope gets its own name.
    symbol *e = parser.GetCalculationScopeContainer(ScopeType::Constants)->AddNewSymbol("e");
    e->stype = SymbolType::SymConstant;
    EXPECT_EQ(Parse("e = 5"), "27(e, 5)");
    symbol *local = parser.GetStagedExpressionAssignmentSymbol(false);
    EXPECT_NE(local, e);
    EXPECT_EQ(local->scope, ScopeType::User);
    EXPECT_EQ(parser.GetStagedExpressionResultInfo().behaviourFlags & BehaviourFlag::TargetFromOtherScope,
              BehaviourFlag::TargetFromOtherScope);
    EXPECT_EQ(Parse("e*2"), "7(e, 2)"); // the user scope's e now
}

TEST_F(ZCalcParserTest, SyntaxErrorMessage) {
    testing::internal::CaptureStderr();
    Parse("a + ==3");
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("error at stdin:1.5-6: syntax error\n"), std::string::npos) << messages;
    EXPECT_NE(messages.find("1: error: Detected error between 1,5 and 1,7\n"), std::string::npos) << messages;
}

TEST_F(ZCalcParserTest, FunctionRegistry) {
    symbol *sine = parser.LookupFunction("sin");
    ASSERT_NE(sine, nullptr);
    EXPECT_EQ(sine->stype, SymbolType::SymBuiltInFunction);
    EXPECT_EQ(sine->ftype, FuncType::Sin);
    EXPECT_EQ(sine->argCount, 1u);
    EXPECT_NE(parser.GetFunctionTable().Lookup("valueat"), nullptr); // lower-case alias of valueAt
    EXPECT_EQ(parser.GetFunctionTable().Lookup("SIN"), nullptr);
    Parse("SIN(1)");
    symbol *upper = parser.GetFunctionTable().Lookup("SIN");
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(upper->ftype, FuncType::Sin);
    EXPECT_EQ(parser.LookupFunction("neg"), nullptr); // disabled
    parser.SetFunctionDisabled(FuncType::Neg, false);
    EXPECT_NE(parser.LookupFunction("neg"), nullptr);

    EXPECT_FALSE(parser.AddMultiLanguageFunctionTokens(QStringLiteral("nosuch"), {7}, {QStringLiteral("x")}));
    EXPECT_TRUE(parser.AddMultiLanguageFunctionTokens(QStringLiteral("sin"), {7, 12}, {QStringLiteral("sin"), QStringLiteral("sinus")}));
    symbol *sinus = parser.GetFunctionTable().Lookup("sinus");
    ASSERT_NE(sinus, nullptr);
    EXPECT_EQ(sinus->languageId, 12);
    EXPECT_FALSE(parser.AddMultiLanguageFunctionToken(QStringLiteral("sin"), 12, QStringLiteral("sinus")));
    EXPECT_TRUE(parser.RemoveMultiLanguageFunctionTokens(QStringLiteral("sin"), {}, {QStringLiteral("sin"), QStringLiteral("sinus")}));
    EXPECT_EQ(parser.GetFunctionTable().Lookup("sinus"), nullptr);
    EXPECT_NE(parser.GetFunctionTable().Lookup("sin"), nullptr);
    EXPECT_FALSE(parser.RemoveFunction("sin", FuncType::Cos));

    // Localized names are registered in place of the table's.
    ZCalcFunctionInfo french;
    ASSERT_TRUE(french.LocalizeFunctionName(FuncType::Sum, QStringLiteral("Somme")));
    ZCalcParser other(french);
    other.AddStandardFunctions();
    EXPECT_NE(other.GetFunctionTable().Lookup("Somme"), nullptr);
    EXPECT_NE(other.GetFunctionTable().Lookup("somme"), nullptr);
    EXPECT_EQ(other.GetFunctionTable().Lookup("sum"), nullptr);
}

TEST_F(ZCalcParserTest, GreekNamesAndAliases) {
    EXPECT_EQ(Parse("alpha + Alpha"), "5(\u03b1, \u0391)");
    const symbol *lower = Root()->left.node->left.sym;
    ASSERT_TRUE(parser.GetSymbolAliasMap().contains(const_cast<symbol *>(lower)));
    EXPECT_STREQ(parser.GetSymbolAliasMap().value(const_cast<symbol *>(lower)), "alpha");
}

TEST_F(ZCalcParserTest, TokenListPositions) {
    parser.GenerateTokenList("ab b");
    const QVector<ZCalcToken> &tokens = parser.GetTokenList();
    ASSERT_GE(tokens.size(), 2);
    EXPECT_EQ(tokens[0].position, 0);
    EXPECT_EQ(tokens[1].position, 3);
    parser.GenerateTokenList("x = sin(2) + [a");
    QVector<int> codes;
    for (const ZCalcToken &token : parser.GetTokenList())
        codes.append(token.code);
    EXPECT_EQ(codes, (QVector<int>{263, 280, 264, 267, 259, 268, 282, 269, 263}));
    EXPECT_EQ(parser.GetTokenList()[7].position, 13);
}

TEST_F(ZCalcParserTest, NumberTexts) {
    EXPECT_EQ(parser.utf8ToFloat("2.5e3"), 2500.0);
    EXPECT_EQ(parser.utf8ToFloat("3\u00b0"), 3.0);
    EXPECT_EQ(parser.utf8ToFloat("1.2.3"), 1.2);
    EXPECT_EQ(parser.utf8ToFloat("\u0663\u066b\u0665"), 3.5);
    EXPECT_EQ(parser.utf8ToFloat("2,5"), 2.0);
    parser.SetUsesDecimalComma(true);
    EXPECT_EQ(parser.utf8ToFloat("2,5"), 2.5);
    EXPECT_EQ(parser.utf8ToFloat("\u0663\u066b\u0665"), 3.5);
    const std::unique_ptr<char[]> superscript(parser.superscriptToNumString("\u207b\u00b9\u00b2"));
    EXPECT_STREQ(superscript.get(), "-12");
}

// Number literals read exactly as Python reads them, in every digit script the scanner accepts.
TEST_F(ZCalcParserTest, NumbersMatchPythonFloat) {
    std::mt19937_64 random(271828);
    struct Literal {
        std::string ascii;
        std::string typed;
        bool comma;
        double value;
    };
    std::vector<Literal> literals;
    const auto digits = [&](int count) {
        std::string s;
        for (int i = 0; i < count; ++i)
            s += static_cast<char>('0' + random() % 10);
        return s;
    };
    for (int i = 0; i < 10000; ++i) {
        std::string ascii = digits(1 + static_cast<int>(random() % (i % 10 == 0 ? 60 : 18)));
        if (random() % 2)
            ascii += "." + digits(static_cast<int>(random() % 20));
        switch (random() % 4) {
        case 0: ascii += "e" + std::to_string(static_cast<int>(random() % 700) - 350); break; // subnormal, overflow
        case 1: ascii += "E+" + std::to_string(random() % 30); break;
        default: break;
        }
        std::string typed;
        const int script = static_cast<int>(random() % 5);
        const bool comma = script == 1;
        for (char c : ascii) {
            if (c >= '0' && c <= '9' && script >= 2) {
                static const char *const bases[] = {"\xD9\xA0", "\xDB\xB0", "\xEF\xBC\x90"};
                std::string d = bases[script - 2];
                d.back() = static_cast<char>(d.back() + (c - '0'));
                typed += d;
            } else if (c == '.' && comma) {
                typed += ',';
            } else {
                typed += c;
            }
        }
        literals.push_back({ascii, typed, comma, 0.0});
    }
    for (Literal &literal : literals) {
        Parse(literal.typed.c_str(), literal.comma);
        const ASTNode *root = Root();
        ASSERT_EQ(root->type, NodeType::Number) << literal.typed;
        literal.value = root->left.number;
    }

    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    for (const Literal &literal : literals)
        file.write(QByteArray::fromStdString(literal.ascii) + '\n');
    file.close();
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral("import sys, struct\n"
                                         "for line in open(sys.argv[1]):\n"
                                         "    print(struct.pack('<d', float(line)).hex())\n"),
                          &out, {file.fileName()}))
        << out.constData();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), static_cast<int>(literals.size()));
    for (size_t i = 0; i < literals.size(); ++i) {
        double expected;
        const QByteArray bytes = QByteArray::fromHex(lines[static_cast<int>(i)]);
        std::memcpy(&expected, bytes.constData(), sizeof expected);
        EXPECT_EQ(std::memcmp(&expected, &literals[i].value, sizeof expected), 0)
            << literals[i].typed << ": " << literals[i].value << " against " << expected;
    }
}

std::string BalancedSum(int terms) {
    if (terms == 1)
        return "x";
    return "(" + BalancedSum(terms / 2) + "+" + BalancedSum(terms - terms / 2) + ")";
}

// Deep or huge input fails as a syntax error with the text kept, and never exhausts the stack.
TEST_F(ZCalcParserTest, DeepAndHugeTexts) {
    const std::string nested = std::string(10000, '(') + "1" + std::string(10000, ')');
    std::string sum = "1";
    for (int i = 1; i < 100000; ++i)
        sum += "+1";
    const std::string tooLong = std::string(ZCalcParser::MaxTextLength, 'x') + "+1";
    const std::string shallowChain = [] {
        std::string s = "1";
        for (int i = 1; i < MaxTreeDepth - 1; ++i)
            s += "+1";
        return s;
    }();
    testing::internal::CaptureStderr();
    const std::string *const texts[] = {&nested, &sum, &tooLong};
    for (const std::string *text : texts) {
        Parse(text->c_str());
        EXPECT_EQ(parser.GetStagedExpressionResultInfo().validity, ExpressionValidity::SyntaxError);
        ASSERT_EQ(Root()->type, NodeType::ExpressionString);
        EXPECT_EQ(std::strlen(Root()->left.text), text->size());
    }
    Parse(shallowChain.c_str());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(parser.GetStagedExpressionResultInfo().validity, ExpressionValidity::Valid);

    // Parse time grows linearly: a text at the length limit against one a tenth as long.
    const std::string large = BalancedSum(ZCalcParser::MaxTextLength / 5);
    const std::string small = BalancedSum(ZCalcParser::MaxTextLength / 50);
    ASSERT_LE(large.size(), static_cast<size_t>(ZCalcParser::MaxTextLength));
    // Processor time of this thread, so that other processes on the machine do not count.
    const auto fastest = [&](const std::string &text, int runs) {
        double best = std::numeric_limits<double>::max();
        for (int i = 0; i < runs; ++i) {
            timespec begin{}, end{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &begin);
            Parse(text.c_str());
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
            best = std::min(best, (end.tv_sec - begin.tv_sec) * 1e9 + (end.tv_nsec - begin.tv_nsec));
            // x is undefined: valid, with an undefined name.
            EXPECT_EQ(parser.GetStagedExpressionResultInfo().validity, ExpressionValidity::ValidWithUndefinedSymbol);
        }
        return best;
    };
    // Linear is ten times, quadratic a hundred; the sanitizers' allocator and a loaded machine's
    // caches weigh more on the long text (up to 27 times seen), hence the bound.
    const double ratio = fastest(large, 3) / fastest(small, 5);
    EXPECT_LT(ratio, 40.0) << "a text ten times as long took " << ratio << " times as long";
}

TEST_F(ZCalcParserTest, MeasurementReferenceTexts) {
    struct Case {
        const char *text;
        const char *name, *unit, *run; // null: absent
    };
    const Case cases[] = {
        {"[Speed (m/s), Run #2]", "[Speed]", "m/s", "Run #2"},
        {"[Accel (m/(s s))]", "[Accel]", "m/(s s)", nullptr},
        {"[Temp, Run 1]", "[Temp]", nullptr, "Run 1"},
        {"[Temp (C)]", "[Temp]", "C", nullptr},
        {"[Temp]", nullptr, nullptr, nullptr},
        {"[Temp,x]", nullptr, nullptr, nullptr},
        {"[Temp (C]", nullptr, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        char *name = nullptr, *unit = nullptr, *run = nullptr;
        const bool parsed = parser.ParseMeasurementString(c.text, &name, &unit, &run);
        EXPECT_EQ(parsed, c.name != nullptr);
        const auto same = [](const char *actual, const char *expected) {
            return expected == nullptr ? actual == nullptr : actual != nullptr && std::strcmp(actual, expected) == 0;
        };
        EXPECT_TRUE(same(name, c.name)) << (name ? name : "null");
        EXPECT_TRUE(same(unit, c.unit)) << (unit ? unit : "null");
        EXPECT_TRUE(same(run, c.run)) << (run ? run : "null");
        delete[] name;
        delete[] unit;
        delete[] run;
    }
    // Without a measurement of that name the reference keeps its text.
    EXPECT_EQ(Parse("[Speed (m/s), Run #2] * 2"), "7([Speed (m/s), Run #2], 2)");
    const QString encoded = QStringLiteral("[\x1a") + QUuid::createUuid().toString() + QStringLiteral("\x1a]");
    parser.ClearParseState(true);
    parser.ParseFromString(encoded, false);
    EXPECT_EQ(Describe(Root()), encoded.toStdString());
}

TEST_F(ZCalcParserTest, LeftHandSides) {
    struct Case {
        const char *text;
        bool found;
        int length;
    };
    const Case cases[] = {{"a==b = 3", true, 5}, {"a==b", false, 0}, {"\"x=y\"=2", true, 5}, {"", false, 0}, {"x = 1", true, 2},
                          // <= and >= compare; a later lone "=" still assigns.
                          {"a <= b", false, 0}, {"a>=b", false, 0}, {"y = a <= b", true, 2}, {"a >= b = 2", true, 7}};
    for (const Case &c : cases) {
        int length = 0;
        EXPECT_EQ(FindLHSLength(c.text, length), c.found) << c.text;
        if (c.found) {
            EXPECT_EQ(length, c.length) << c.text;
        }
    }
    int start = 0, end = 0;
    EXPECT_TRUE(RequiresLHSTrimming(" ab  = 1", 5, start, end));
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 3);
    // A byte of a UTF-8 letter is no blank, whatever the locale (U+00A0 ends in 0xA0).
    EXPECT_FALSE(RequiresLHSTrimming("\xc2\xa0x", 3, start, end));
    std::unique_ptr<char[]> delimited(GetDelimitedString("my var = 3", 7, 0, 6, false));
    EXPECT_STREQ(delimited.get(), "\"my var\"= 3");
    std::unique_ptr<char[]> trimmed(GetTrimmedString(" x = 3", 3, 1, 2, true));
    EXPECT_STREQ(trimmed.get(), "x= 3\n");

    QString text = QStringLiteral("my var = 2\n+1");
    QString lhs;
    DelimiterUse::Enum use = DelimiterUse::Bare;
    EXPECT_TRUE(parser.PreprocessExpressionString(text, lhs, use));
    EXPECT_EQ(text, QStringLiteral("\"my var\"= 2 +1"));
    EXPECT_EQ(lhs, QStringLiteral("\"my var\""));
    EXPECT_EQ(use, DelimiterUse::Quoted);
    text = QStringLiteral("[a] = 2");
    EXPECT_FALSE(parser.PreprocessExpressionString(text, lhs, use));
}

} // namespace

// Function look-ups lower-case the name first; a name longer than any function (127 bytes and up)
// is no function, never cut to one, and names of any length stay whole.
TEST_F(ZCalcParserTest, LongNamesAreNamesWhole) {
    EXPECT_EQ(Parse("SIN(0)").substr(0, 3), "21("); // any case finds the function
    for (size_t length : {126u, 127u, 128u, 1000u}) {
        SCOPED_TRACE(length);
        const std::string name = "SIN" + std::string(length - 3, 'a');
        EXPECT_EQ(Parse((name + " + 1").c_str()), "5(" + name + ", 1)");
        EXPECT_EQ(parser.GetStagedExpressionResultInfo().validity, ExpressionValidity::ValidWithUndefinedSymbol);
        EXPECT_EQ(parser.LookupFunction(name.c_str()), nullptr);
    }
    // A function name padded past the limit is not found either.
    EXPECT_EQ(parser.LookupFunction(("sin" + std::string(200, ' ')).c_str()), nullptr);
}

// A text that does not parse names its exact fault and where it is; "sin = 3" and "f(x) = 3" read
// the left side again as one quoted name.
TEST_F(ZCalcParserTest, FailedTextsNameTheirFault) {
    struct Case {
        const char *text;
        bool comma;
        int validity;
        int first, last; // the error columns in the text as parsed (left side trimmed); -1: not the analysis's to say
        int assignIndex;
        bool functionAssign;
        const char *tree; // "" when it is the text kept whole
    };
    const Case cases[] = {
        {"1+", false, 41, -1, -1, -1, false, ""},
        {"1+", true, 41, -1, -1, -1, false, ""},
        {"*2", false, 40, 0, 1, -1, false, ""},
        {"2**3", false, 41, 1, 2, -1, false, ""},
        {"=2", false, 21, -1, -1, 0, false, ""},
        {"a=b=c", false, 18, -1, -1, 1, false, "30(a, 29\"b=c\")"},
        {"f()", false, 6, 0, 1, -1, false, ""},
        {"f(1, 2)", false, 6, 0, 1, -1, false, ""},
        {"f(1; 2)", true, 6, 0, 1, -1, false, ""},
        {"(1", false, 34, 0, 1, -1, false, ""},
        {"2 ((1)", false, 34, 2, 3, -1, false, ""},
        {"1)", false, 35, 1, 2, -1, false, ""},
        {"{1", false, 38, 0, 1, -1, false, ""},
        {"1}", false, 39, 1, 2, -1, false, ""},
        {"sin 2", false, 5, -1, -1, -1, false, ""},
        {"y = {0 .. 10; 2} 5", false, 29, 16, 17, 1, false, "30(y, 29\"{0 .. 10; 2} 5\")"},
        {"y = 2 {0 .. 10; 2}", false, 29, 2, 5, 1, false, "30(y, 29\"2 {0 .. 10; 2}\")"},
        // An operator before an opening parenthesis has its operand: the fault is the comma.
        {"2*(3),4", false, 3, -1, -1, -1, false, ""},
        {"(2)*3,4", false, 3, -1, -1, -1, false, ""},
        // Read again with the left side quoted.
        {"sin = 3", false, 0, -1, -1, 1, true, "27(sin, 3)"},
        {"f(x) = 3", false, 0, -1, -1, 4, false, "27(f(x), 3)"},
        // Quoted, it fails again: the first failure stands.
        {"sin = 3 +", false, 41, -1, -1, 1, true, "29\"sin= 3 +\""},
    };
    testing::internal::CaptureStderr();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string tree = Parse(c.text, c.comma);
        EXPECT_EQ(tree, *c.tree != '\0' ? c.tree : "29\"" + std::string(c.text) + "\"");
        EXPECT_EQ(parser.GetStagedExpressionResultInfo().validity, c.validity);
        unsigned firstLine, firstColumn, lastLine, lastColumn;
        parser.GetErrorSpan(firstLine, firstColumn, lastLine, lastColumn);
        if (c.first >= 0) {
            EXPECT_EQ(firstColumn, static_cast<unsigned>(c.first));
            EXPECT_EQ(lastColumn, static_cast<unsigned>(c.last));
        }
        parser.ClearParseState(true);
        parser.GenerateTokenList(c.text);
        int assignIndex = 0;
        bool functionAssign = false;
        parser.AnalyzeTokenList(c.text, assignIndex, functionAssign);
        EXPECT_EQ(assignIndex, c.assignIndex);
        EXPECT_EQ(functionAssign, c.functionAssign);
    }
    testing::internal::GetCapturedStderr();

    // The undefined function's name is the error text and no longer an undefined symbol.
    testing::internal::CaptureStderr();
    Parse("g(1, 2) + h");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(parser.GetStagedExpressionResultInfo().validity, 6);
    EXPECT_EQ(parser.GetStagedExpressionResultInfo().text, QStringLiteral("g"));
}

// Separators without a digit are no number (they would read as 0), and bytes that are not UTF-8
// are no text: each is refused with its span, and nothing of it becomes a name.
TEST_F(ZCalcParserTest, NoNumberAndNoText) {
    struct Case {
        const char *text;
        bool comma;
        int validity;
        unsigned first, last; // columns in the text as parsed (left side trimmed)
        const char *tree;     // "" when it is the text kept whole
    };
    const Case cases[] = {
        {".", false, 16, 0, 1, ""},
        {"2 . 5", false, 16, 2, 3, ""},
        {"\u066b\u066b", false, 17, 0, 4, ""},
        {"...", false, 17, 0, 3, ""},
        {",,", true, 17, 0, 2, ""},
        {".\u00b0", false, 16, 0, 3, ""},
        {"x = .", false, 16, 3, 4, "30(x, 29\".\")"},
        {"\xED\xA0\x80", false, 32, 0, 1, ""},     // an encoded surrogate
        {"\"\xFF\"", false, 32, 1, 2, ""},         // a stray byte between quotes
        {"\xC0\xAF + 1", false, 32, 0, 1, ""},      // an overlong "/"
        {"\xF4\x90\x80\x80", false, 32, 0, 1, ""}, // past U+10FFFF
        {"2 + \xE2\x82", false, 32, 4, 6, ""},      // cut short
    };
    testing::internal::CaptureStderr();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string tree = Parse(c.text, c.comma);
        EXPECT_EQ(tree, *c.tree != '\0' ? c.tree : "29\"" + std::string(c.text) + "\"");
        const ExpressionResultInfo info = parser.GetStagedExpressionResultInfo();
        EXPECT_EQ(info.validity, c.validity);
        if (c.validity == 32) {
            EXPECT_EQ(info.text, QString(QChar(QChar::ReplacementCharacter)));
        }
        unsigned firstLine, firstColumn, lastLine, lastColumn;
        parser.GetErrorSpan(firstLine, firstColumn, lastLine, lastColumn);
        EXPECT_EQ(firstColumn, c.first);
        EXPECT_EQ(lastColumn, c.last);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(parser.GetContainerManager()->FindSymbol("\xED\xA0\x80", ScopeType::User), nullptr);
    EXPECT_EQ(parser.GetContainerManager()->FindSymbol("\"\xFF\"", ScopeType::User), nullptr);
    EXPECT_EQ(parser.GetContainerManager()->FindSymbol("\xFF", ScopeType::User), nullptr);
    // Digits in any script the scanner takes, with or without a separator, are numbers.
    for (const char *text : {"\u0663\u066b\u0665", "3.", ".5", "\uff13"}) {
        SCOPED_TRACE(text);
        Parse(text);
        EXPECT_EQ(parser.GetStagedExpressionResultInfo().validity, 0);
    }
}

// Hostile failed texts: every one gets a code and a span inside the text, in time linear in its length.
TEST_F(ZCalcParserTest, HostileFailedTexts) {
    const std::string longest(ZCalcParser::MaxTextLength, '(');
    const std::string tenth(ZCalcParser::MaxTextLength / 10, '(');
    const std::string brackets[] = {"({(1", "{(})", "((1}", "({[1)})", "[({", "1+(2*{3", "))((", "}{", std::string(300, ' ') + "+"};
    testing::internal::CaptureStderr();
    for (const std::string &text : brackets) {
        SCOPED_TRACE(text);
        Parse(text.c_str());
        const int validity = parser.GetStagedExpressionResultInfo().validity;
        EXPECT_GE(validity, 3);
        unsigned firstLine, firstColumn, lastLine, lastColumn;
        parser.GetErrorSpan(firstLine, firstColumn, lastLine, lastColumn);
        if (firstLine == lastLine) {
            EXPECT_LE(firstColumn, lastColumn);
            EXPECT_LE(lastColumn, text.size());
        }
    }
    const auto fastest = [&](const std::string &text) {
        double best = std::numeric_limits<double>::max();
        for (int i = 0; i < 5; ++i) {
            timespec begin{}, end{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &begin);
            Parse(text.c_str());
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
            best = std::min(best, (end.tv_sec - begin.tv_sec) * 1e9 + (end.tv_nsec - begin.tv_nsec));
            EXPECT_EQ(parser.GetStagedExpressionResultInfo().validity, 34);
            unsigned firstLine, firstColumn, lastLine, lastColumn;
            parser.GetErrorSpan(firstLine, firstColumn, lastLine, lastColumn);
            EXPECT_EQ(firstColumn, 0u);
            EXPECT_EQ(lastColumn, 1u);
        }
        return best;
    };
    const double ratio = fastest(longest) / fastest(tenth);
    testing::internal::GetCapturedStderr();
    // Linear gives about 10, quadratic 100; the margin absorbs cache effects on a loaded machine.
    EXPECT_LE(ratio, 30.0) << "a failed text ten times as long took " << ratio << " times as long";
}
