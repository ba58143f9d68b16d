/*
 * Parses equation texts and compares the resulting trees, written in prefix form, with tables of
 * expected strings. One test covers equations that parse, the other those that must fail and the
 * message each must leave. A new parser is made for each case, so no state passes between them.
 */
#include "hardware/sensors/EquationParser.h"

#include "base/MessageCapture.h"

#include <gtest/gtest.h>

namespace {

// The tree in prefix form: "+(*([1],2),[2])".
QString Prefix(const EquationParserNode *node) {
    // A missing node becomes visible text, so a null root shows up as a mismatch rather than a
    // crash.
    if (!node)
        return QStringLiteral("<none>");
    QString text = node->mText;
    if (!node->mChildren.isEmpty()) {
        QStringList children;
        for (const EquationParserNode *child : node->mChildren)
            children << Prefix(child);
        text += QLatin1Char('(') + children.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    return text;
}

} // namespace

// The table fixes how operators group: equal ones nest to the right, so 8/4/2 becomes 8/(4/2). A
// minus at the start or after an operator belongs to the number, giving the leaf -5, while after
// an operand it subtracts. A single closing parenthesis left at the end is ignored.
TEST(EquationParser, Trees) {
    struct Case {
        const char *text, *tree, *resultName;
    };
    const Case cases[] = {
        {"[1]*2+[2]", "+(*([1],2),[2])", ""},
        {"2-3-4", "-(2,-(3,4))", ""},
        {"8/4/2", "/(8,/(4,2))", ""},
        {"2^3^2", "^(2,^(3,2))", ""},
        {"-5*[1]", "*(-5,[1])", ""},
        {"[1]-5", "-([1],5)", ""},
        {"2*-5", "*(2,-5)", ""},
        {"(1+2)*3", "*(+(1,2),3)", ""},
        {"x = [1]+1", "+([1],1)", "x"},
        {"max([1],[2])", "max([1],[2])", ""},
        {"dewpoint([1], sqrt([2]*2))", "dewpoint([1],sqrt(*([2],2)))", ""},
        {"1.5e-3+2e+3", "+(1.5e-3,2e+3)", ""},
        {"2E-1", "2E-1", ""},
        {"[1]+1)", "+([1],1)", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EquationParser parser;
        // Stops before the root of a failed parse is examined.
        ASSERT_TRUE(parser.Parse(QString::fromUtf8(c.text)));
        EXPECT_EQ(Prefix(parser.GetRoot()), QString::fromUtf8(c.tree));
        EXPECT_EQ(parser.GetResultName(), QString::fromUtf8(c.resultName));
    }
}

// The expected message is a fragment looked for anywhere in the captured text, so other messages
// may accompany it.
TEST(EquationParser, Failures) {
    struct Case {
        QString text;
        const char *message;
    };
    const Case cases[] = {
        {QString(), "Failed to build tree:2"},
        {QStringLiteral("()"), "Failed to build tree:1"},
        {QStringLiteral("[1]+"), "Failed to build tree from infix"},
        {QStringLiteral("[1] [2]"), "Failed to build tree from infix"},
        {QStringLiteral("-[1]"), "Failed to build tree from infix"},
        {QStringLiteral("f()"), "Failed to build tree:1"},
        {QStringLiteral("3x"), "Failed to build tree from infix"}, // a number ends where a letter begins
        {QStringLiteral("1e +2"), "Failed to build tree from infix"}, // "+2" is a name after the exponent
        {QStringLiteral("[1]+1) * 1000"), "unmatched"},             // nothing after ")" is dropped
        {QStringLiteral("sqrt([1]"), "Failed to build tree:2"},     // an unclosed argument list
        {QString(256, QLatin1Char('(')) + QStringLiteral("1") + QString(256, QLatin1Char(')')), "deeper"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.left(40).toStdString());
        // A new capture for each case keeps an earlier failure's message from satisfying this one.
        MessageCapture capture;
        EquationParser parser;
        EXPECT_FALSE(parser.Parse(c.text));
        const QString messages = capture.Texts().join(QLatin1Char('\n'));
        EXPECT_TRUE(messages.contains(QString::fromUtf8(c.message))) << messages.toStdString();
    }
    // 255 groups deep is still an equation.
    EquationParser parser;
    // One level below the 256 refused above, so the two together pin the limit. Plain groups leave
    // no node, hence the tree is just the leaf.
    EXPECT_TRUE(parser.Parse(QString(255, QLatin1Char('(')) + QStringLiteral("1") + QString(255, QLatin1Char(')'))));
    EXPECT_EQ(Prefix(parser.GetRoot()), QStringLiteral("1"));
}
