/*
 * Pins down how the calculator's grammar reads text, by comparing a printed form of the syntax
 * tree with tables of expected strings. One test takes texts that parse and looks at precedence,
 * grouping and implied products. The other takes texts that fail and follows the error through its
 * outlets: the tree that keeps the unread text, the report on stderr, the validity code and the
 * column span. Both go through Parse and then question the same parser about the result.
 */
#include "ParserFixture.h"

#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new fixture for each test, so the rows of one table share a parser and run
// in order, each after whatever the row before left behind.
class CalcGrammar : public ::testing::Test, protected ParserSetup {};

// A tree prints as a node's type number with its children in parentheses, and a leaf as its own
// text: a+b*c becomes 5(a, 7(b, c)), the product 7 sitting inside the sum 5.
TEST_F(CalcGrammar, ReadingsOfTheLanguage) {
    struct Case {
        const char *text;
        const char *tree;
    };
    // Some groupings differ from common habit. Comparisons share a level with + and -, so a < b +
    // c adds c to the comparison. Chains of - and / lean left, but a*b*c leans right. A product
    // without a sign is node 9 in 3x/2, which groups as 3(x/2), yet 1/2x becomes (1/2)*x with an
    // ordinary 7. A minus joins a number, as in -2x, but wraps the whole power in -a^2. An
    // argument left out still takes a place as 38, so max(1,) has two.
    const Case cases[] = {
        {"a*b+c", "5(7(a, b), c)"},
        {"a+b*c", "5(a, 7(b, c))"},
        {"x*y+z*w", "5(7(x, y), 7(z, w))"},
        {"a-b-c", "6(6(a, b), c)"},
        {"a/b/c", "8(8(a, b), c)"},
        {"a*b*c", "7(a, 7(b, c))"},
        {"a*b/c", "7(a, 8(b, c))"},
        {"a/b*c", "7(8(a, b), c)"},
        {"a < b + c", "5(16(a, b), c)"},
        {"a+b < c", "16(5(a, b), c)"},
        {"a<b<c", "16(16(a, b), c)"},
        {"2x+3", "5(9(2, x), 3)"},
        {"2 x y", "9(2, 9(x, y))"},
        {"a b + c", "5(9(a, b), c)"},
        {"2(x+1)", "9(2, 28(5(x, 1)))"},
        {"2sin(x)", "9(2, 21(sin, x))"},
        {"3x/2", "9(3, 8(x, 2))"},
        {"x y^2", "9(x, 13(y, 2))"},
        {"a*b c", "7(a, 9(b, c))"},
        {"a/b c", "7(8(a, b), c)"},
        {"1/2x", "7(8(1, 2), x)"},
        {"x^2y", "7(13(x, 2), y)"},
        {"a^b c", "7(13(a, b), c)"},
        {"x^(2^3)", "13(x, 28(13(2, 3)))"},
        {"2^-1", "13(2, -1)"},
        {"-a^2", "12(13(a, 2))"},
        {"-x*y", "12(7(x, y))"},
        {"-a+b", "5(12(a), b)"},
        {"a--b", "6(a, 12(b))"},
        {"-2", "-2"},
        {"-2x", "9(-2, x)"},
        {"-0", "12(0)"},
        {"-0x", "9(-0, x)"},
        {"-2+x", "5(-2, x)"},
        {"sin(x)^2", "13(21(sin, x), 2)"},
        {"sin(x) cos(x)", "9(21(sin, x), 21(cos, x))"},
        {"sin(x)\u00b2", "14(21(sin, x), 2)"},
        {"x\u207b\u00b9", "14(x, -1)"},
        {"f(2)", "9(f, 28(2))"},
        {"max(1,2)", "21(max, 25(1, 2))"},
        {"max()", "21(max, null)"},
        {"max(,)", "21(max, 25(38, 38))"},
        {"max(1;;2)", "21(max, 25(1, 25(38, 2)))"},
        {"max(1,)", "21(max, 25(1, 38))"},
        {"SIN(x)", "21(SIN, x)"},
        {"neg(2)", "9(neg, 28(2))"},
        {"{1 .. 5; 10}", "31(32(1, 5), 10)"},
        {"{0 .. \u221e; +x}", "31(32(0, 36), 11(x))"},
        {"{-1 .. 1; \u211d}", "31(32(-1, 1), null)"},
        {"{0\u00b0 .. 90\u00b0; 10\u00b0}", "31(32(0\u00b0, 90\u00b0), 10\u00b0)"},
        {"{2x .. x/4; -3x/2}", "31(32(9(2, x), 8(x, 4)), 12(8(9(3, x), 2)))"},
        {"y={0 .. 10; 2x}", "27(y, 31(32(0, 10), 9(2, x)))"},
        {"y = 2 * x", "27(y, 7(2, x))"},
        {"my var = 3", "27(my var, 3)"},
        {"1.5e+3", "1.5e+3"},
        {"[Temperature]", "[Temperature]"},
        {"[Temp]\u00b2", "14([Temp], 2)"},
        {"a \u2264 b", "20(a, b)"},
        {"a<>b", "17(a, b)"},
        {"a==b", "18(a, b)"},
        {"3\u00b0", "3\u00b0"},
        {"alpha*2", "7(\u03b1, 2)"},
        {"x_12", "x\u2081\u2082"},
        {"\"my temp\"+1", "5(my temp, 1)"},
        {"2 \u00d7 3 \u2212 1", "6(7(2, 3), 1)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Parse(c.text), c.tree);
        // Read without a syntax error; what the validator makes of the tree is its own table's.
        EXPECT_FALSE(parser.IsErrorDetected());
    }
}

TEST_F(CalcGrammar, TextsThatDoNotParse) {
    struct Case {
        const char *text;
        int validity;
        // Offsets count bytes from zero and exclude the end: the sign in a≢b takes three bytes in
        // UTF-8, so its span is 1 to 4, while the stderr line counts it as one character.
        unsigned firstColumn, lastColumn;
        // The failed text survives in a node 29. Where a name before the first = could be read,
        // only the rest is kept: a=b=c gives 30(a, 29"b=c").
        const char *tree;
        const char *stderrLine; // the first report of the error
    };
    const Case cases[] = {
        {"a^b^c", 3, 3, 4, "29\"a^b^c\"", "error at stdin:1.4: syntax error"},
        {"sin x", 5, 4, 5, "29\"sin x\"", "error at stdin:1.5: syntax error"},
        {"+a", 3, 0, 1, "29\"+a\"", "error at stdin:1.1: syntax error"},
        {"=x", 21, 0, 1, "29\"=x\"", "error at stdin:1.1: syntax error"},
        {"x=", 2, 2, 0, "30(x, 29\"\")",
         "error at stdin:1.3-2.1: syntax error"}, // at the line feed: the span ends on the next line
        {"x = 1+", 41, 5, 0, "30(x, 29\"1+\")",
         "error at stdin:1.6-2.1: syntax error"}, // the left side is trimmed first
        {"a=b=c", 18, 3, 4, "30(a, 29\"b=c\")", "error at stdin:1.4: syntax error"},
        {"3 {1 .. 2; 3}", 3, 2, 3, "29\"3 {1 .. 2; 3}\"", "error at stdin:1.3: syntax error"},
        {"{1 .. 5}", 3, 7, 8, "29\"{1 .. 5}\"", "error at stdin:1.8: syntax error"},
        {"{1 .. 5; 2/x}", 3, 10, 11, "29\"{1 .. 5; 2/x}\"", "error at stdin:1.11: syntax error"},
        {"\u221e", 3, 0, 3, "29\"\u221e\"", "error at stdin:1.1-3: syntax error"},
        {"(1))", 35, 3, 4, "29\"(1))\"", "error: Detected error between 0,4 and 0,5"},
        {"1 2)", 35, 3, 4, "29\"1 2)\"", "error: Detected error between 0,4 and 0,5"},
        {"a\u2262b", 32, 1, 4, "29\"a\u2262b\"", "error: Detected error between 1,2 and 1,3"},
        {"\u207b", 32, 0, 3, "29\"\u207b\"", "error: Detected error between 1,1 and 1,2"},
        {"x\U0001D465", 32, 1, 5, "29\"x\U0001D465\"", "error: Detected error between 1,2 and 1,3"},
        {"a \"b c", 30, 2, 6, "29\"a \"b c\"", "error: Detected error between 1,3 and 1,7"},
        {"[a b", 31, 0, 4, "29\"[a b\"", "error: Detected error between 1,1 and 1,5"},
        {"[a[b]c]", 32, 6, 7, "29\"[a[b]c]\"", "error: Detected error between 1,7 and 1,8"},
        {"{g(a)} = a;", 3, 0, 0, "29\"{g(a)}= a;\"", "error: Detected error between 0,0 and 0,1"},
        {"1.5", 32, 1, 2, "29\"1.5\"", "error: Detected error between 1,2 and 1,3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Only this row is read with the decimal comma, which turns the point into a bad
        // character; with the decimal point it would be a plain number.
        const bool comma = std::string(c.text) == "1.5";
        // GoogleTest allows one stderr capture at a time, so each pass has to end its own before
        // the next begins.
        testing::internal::CaptureStderr();
        EXPECT_EQ(Parse(c.text, comma), c.tree);
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_NE(messages.find(c.stderrLine), std::string::npos) << messages;
        const ExpressionResultInfo info = parser.GetStagedExpressionResultInfo();
        EXPECT_EQ(info.validity, c.validity);
        unsigned firstLine, firstColumn, lastLine, lastColumn;
        parser.GetErrorSpan(firstLine, firstColumn, lastLine, lastColumn);
        EXPECT_EQ(firstColumn, c.firstColumn);
        EXPECT_EQ(lastColumn, c.lastColumn);
        // This is 3 even for rows whose result info says 41 or 35, so the specific code has to be
        // taken from the info, as above.
        EXPECT_EQ(parser.GetStagedExpressionValidity(), 3); // the parser's own record is reset
    }
}

} // namespace
