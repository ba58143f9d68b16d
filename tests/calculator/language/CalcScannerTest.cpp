/*
 * Checks the calculator's scanner apart from its grammar. Tokens runs a text through it and
 * returns the token names in order, with the matched text in parentheses for numbers and
 * superscripts. The tests compare those lists for ordinary and odd input, read the error record
 * that a bad text leaves in the parser, and feed in very long tokens. The record is read straight
 * after the scan it belongs to, before the next call to Tokens.
 */
#include "ParserFixture.h"

#include <gtest/gtest.h>

namespace {

class CalcScanner : public ::testing::Test, protected ParserSetup {};

TEST_F(CalcScanner, TokensOfTexts) {
    struct Case {
        const char *text;
        // Selects the decimal comma: 1,5 is then one number and 1.5 falls apart into 1 and 5,
        // while arguments are separated by a semicolon.
        bool comma;
        const char *tokens;
    };
    // Spaces matter for ranges: 1 .. 2 gives RANGE, but 1..2 is a single NUMBER and a..b a single
    // SYMBOL. A sign's token depends on what precedes it: in 3--2 the first minus is binary and
    // the second unary, and a plus is unary after the semicolon in braces but a plain PLUS at the
    // start of a text. Bad input yields no token, so a≢b scans as two symbols and an unclosed
    // quote leaves just NEWLINE. A measurement ends at the first closing bracket.
    const Case cases[] = {
        {"x=2*y", false, "SYMBOL ASSIGN NUMBER(2) MULTIPLY SYMBOL NEWLINE"},
        {"a..b", false, "SYMBOL NEWLINE"},
        {"x .. y", false, "SYMBOL RANGE SYMBOL NEWLINE"},
        {"1..2", false, "NUMBER(1..2) NEWLINE"},
        {"1 .. 2", false, "NUMBER(1) RANGE NUMBER(2) NEWLINE"},
        {"1.5e+3", false, "NUMBER(1.5e+3) NEWLINE"},
        {"1.2.3", false, "NUMBER(1.2.3) NEWLINE"},
        {"1,5", false, "NUMBER(1) COMMA NUMBER(5) NEWLINE"},
        {"1,5", true, "NUMBER(1,5) NEWLINE"},
        {"1.5", true, "NUMBER(1) NUMBER(5) NEWLINE"},
        {"a,b", true, "SYMBOL SYMBOL NEWLINE"},
        {"x,5", true, "SYMBOL NUMBER(,5) NEWLINE"},
        {"f(1;2)", true, "SYMBOL OPEN_PAREN NUMBER(1) SEMICOLON NUMBER(2) CLOSE_PAREN NEWLINE"},
        {"2\u00b2", false, "NUMBER(2) SUPERSCRIPT(2) NEWLINE"},
        {"x\u207b\u00b9", false, "SYMBOL SUPERSCRIPT(-1) NEWLINE"},
        {"x\u207a\u2074\u2075", false, "SYMBOL SUPERSCRIPT(+45) NEWLINE"},
        {"3\u00b0", false, "DEGREE_NUMBER(3\u00b0) NEWLINE"},
        {"3 \u00b0", false, "NUMBER(3) SYMBOL NEWLINE"},
        {"3,5\u00b0", true, "DEGREE_NUMBER(3,5\u00b0) NEWLINE"},
        {"\u211dx", false, "SYMBOL NEWLINE"},
        {"\u211d", false, "ALL_REALS NEWLINE"},
        {"-\u221e", false, "INFINITY_CONSTANT(-\u221e) NEWLINE"},
        {"[a[b]c]", false, "MEASUREMENT SYMBOL NEWLINE"},
        {"\"my temp\"", false, "SYMBOL NEWLINE"},
        {"\"open", false, "NEWLINE"},
        {"// only a comment", false, "NEWLINE"},
        {"a\u2262b", false, "SYMBOL SYMBOL NEWLINE"},
        {"{0 .. 10; +x}", false, "OPEN_BRACE NUMBER(0) RANGE NUMBER(10) SEMICOLON UNARY_PLUS SYMBOL CLOSE_BRACE NEWLINE"},
        {"{0 .. 10; 2+x}", false, "OPEN_BRACE NUMBER(0) RANGE NUMBER(10) SEMICOLON NUMBER(2) PLUS SYMBOL CLOSE_BRACE NEWLINE"},
        {"+x", false, "PLUS SYMBOL NEWLINE"},
        {"2*-3", false, "NUMBER(2) MULTIPLY UNARY_MINUS NUMBER(3) NEWLINE"},
        {"3--2", false, "NUMBER(3) MINUS UNARY_MINUS NUMBER(2) NEWLINE"},
        {"sin(x)", false, "FUNCTION OPEN_PAREN SYMBOL CLOSE_PAREN NEWLINE"},
        {"-sin(x)", false, "UNARY_MINUS FUNCTION OPEN_PAREN SYMBOL CLOSE_PAREN NEWLINE"},
        {"a<=b", false, "SYMBOL COMPARISON SYMBOL NEWLINE"},
        {"a \u00d7 b \u00f7 c \u2212 d", false, "SYMBOL MULTIPLY SYMBOL DIVIDE SYMBOL MINUS SYMBOL NEWLINE"},
        {"\u0663\u066b\u0665", false, "NUMBER(\u0663\u066b\u0665) NEWLINE"},
        {"\u0663\u066b\u0665", true, "NUMBER(\u0663\u066b\u0665) NEWLINE"},
        {"\u06f7\u06f8", false, "NUMBER(\u06f7\u06f8) NEWLINE"},
        {"\uff13\uff0e\uff15", false, "SYMBOL NEWLINE"},
        {"\uff13\uff15", false, "NUMBER(\uff13\uff15) NEWLINE"},
        {"x_1 y.z", false, "SYMBOL SYMBOL NEWLINE"},
        {"a\u00a0b", false, "SYMBOL SYMBOL NEWLINE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Keeps anything the scan prints out of the test log. The capture is closed at the end of
        // each pass, since only one may be open at a time.
        testing::internal::CaptureStdout();
        EXPECT_EQ(Tokens(c.text, c.comma), c.tokens);
        testing::internal::GetCapturedStdout();
    }
}

TEST_F(CalcScanner, LexicalErrorsAndWhatTheyRecord) {
    // ⁻ alone: three bad bytes, recorded as one character of three bytes.
    Tokens("\u207b");
    ExpressionResultInfo info = parser.GetResultInfo();
    EXPECT_EQ(info.validity, 32);
    EXPECT_EQ(info.text, QString(QChar(0x207B)));

    // The second closing parenthesis has no partner; it is byte 3 of the text, hence the span from
    // 3 to 4.
    Tokens("(1))");
    EXPECT_EQ(parser.GetResultInfo().validity, 35);
    unsigned firstLine, firstColumn, lastLine, lastColumn;
    parser.GetErrorSpan(firstLine, firstColumn, lastLine, lastColumn);
    EXPECT_EQ(firstColumn, 3u);
    EXPECT_EQ(lastColumn, 4u);

    // An unclosed quote and an unclosed bracket are told apart by their codes, 30 and 31.
    Tokens("\"open");
    EXPECT_EQ(parser.GetResultInfo().validity, 30);
    Tokens("[open");
    EXPECT_EQ(parser.GetResultInfo().validity, 31);
}

// A name longer than flex's 16 KiB buffers, and a dotted run that the rejecting scanner read in
// quadratic time, scan as single tokens.
TEST_F(CalcScanner, LongTokens) {
    const std::string name(40000, 'a');
    EXPECT_EQ(Tokens(name.c_str()), "SYMBOL NEWLINE");
    std::string dotted;
    for (int i = 0; i < 20000; ++i)
        dotted += "1.";
    // With the decimal comma every point is a bad byte between numbers.
    const std::string pieces = Tokens(dotted.c_str(), true);
    size_t numbers = 0;
    // Each search starts one past the last hit, so it moves on and ends at npos; the 20000 repeats
    // of "1." must give as many separate numbers.
    for (size_t at = pieces.find("NUMBER(1)"); at != std::string::npos; at = pieces.find("NUMBER(1)", at + 1))
        ++numbers;
    EXPECT_EQ(numbers, 20000u);
    // With the decimal point the whole run is one number: 40000 characters plus the 16 of the
    // fixed text around them.
    const std::string number = Tokens(dotted.c_str(), false);
    EXPECT_EQ(number.size(), dotted.size() + std::string("NUMBER() NEWLINE").size());
}

} // namespace
