/*
 * Checks the text written from an expression tree, mostly by going round in a circle: a text is
 * parsed, the tree is written out, and the result is compared with a literal or parsed again and
 * compared as a tree. The fixture's parser holds one staged expression, so a tree that must
 * outlast the next Parse is cloned first and destroyed by the test. Trees built in code cover what
 * typed text cannot give, such as numbers without their typed form. Python serves as an
 * independent judge of number values, Unicode names and HTML, and as a source of random texts.
 */
#include "ParserFixture.h"

#include "base/PythonRunner.h"

#include "calculator/language/ZCalcNameDelimiting.h"
#include "calculator/language/ZCalcNodeHelper.h"
#include "calculator/language/ZCalcStringGenerator.h"

#include <gtest/gtest.h>

#include <QTemporaryFile>
#include <QTextStream>

#include <cstring>
#include <limits>
#include <random>

using namespace ZCalcParserLib;

namespace {

class ZCalcStringGeneratorTest : public ::testing::Test, protected ParserSetup {
protected:
    // Writes a tree as text with a fresh generator for each call, so no state passes from one text
    // to the next. The tree stays with the caller. A nonzero return value from the generator is
    // recorded as a failure, but the text is still returned and the caller goes on to its own
    // cleanup.
    QString Infix(const ASTNode *root, bool html = false, bool decimalComma = false) {
        ExpressionConfigurationInfo config;
        config.usesDecimalComma = decimalComma;
        ZCalcStringGenerator generator(config, const_cast<ASTNode *>(root), nullptr, html, false, false, false, false);
        generator.mDirectionMarks = false;
        QString out;
        EXPECT_EQ(generator.GenerateInfixString(out), 0);
        return out;
    }
    // The same separator setting goes to the parser and to the generator; with different ones a
    // decimal comma or an argument separator could change its meaning on the way. The parsed tree
    // remains the parser's staged expression, so callers may still look at it afterwards.
    QString InfixOf(const char *text, bool html = false, bool decimalComma = false) {
        Parse(text, decimalComma);
        return Infix(parser.GetStagedExpression()->GetRoot(), html, decimalComma);
    }

    // Types, symbols, values (bit for bit) and typed texts of two trees.
    static bool SameTree(const ASTNode *a, const ASTNode *b) {
        // Two missing children are equal, a missing child and a present one are not. This also
        // ends the recursion below the leaves.
        if (a == nullptr || b == nullptr)
            return a == b;
        if (a->type != b->type)
            return false;
        switch (a->type) {
        case NodeType::Number:
        case NodeType::DegreeNumber:
            // Comparing bytes tells 0.0 from -0.0, which == would call equal, and lets a NaN match
            // itself.
            return std::memcmp(&a->left.number, &b->left.number, sizeof(double)) == 0;
        case NodeType::Infinity:
            return a->left.sign == b->left.sign;
        case NodeType::Reference:
            if (a->left.sym != b->left.sym)
                return false;
            // What the right side of a reference holds depends on its symbol: without a symbol it
            // is the text of the unresolved name, with one it is the qualifier node or null.
            // Reading the wrong member would treat characters as a node.
            return a->left.sym == nullptr ? std::strcmp(a->right.text, b->right.text) == 0
                                          : SameTree(a->right.node, b->right.node);
        case NodeType::Unit:
            return a->left.integer == b->left.integer && SameTree(a->right.node, b->right.node);
        case NodeType::ExpressionString:
            return std::strcmp(a->left.text, b->left.text) == 0;
        case NodeType::BuiltInCall:
        case NodeType::UserCall:
        case NodeType::Assignment:
        case NodeType::RejectedAssignment:
        case NodeType::UserFunctionDeclaration:
            // Symbols are compared by address, so both trees must come from the same symbol
            // tables; a name that resolved to a new symbol on the second parse counts as a
            // difference.
            return a->left.sym == b->left.sym && SameTree(a->right.node, b->right.node);
        case NodeType::Quantity:
        case NodeType::AbsoluteValue:
        case NodeType::UnaryPlus:
        case NodeType::UnaryMinus:
            // These nodes have a single operand on the left, so the right side is not looked at.
            return SameTree(a->left.node, b->left.node);
        default:
            return SameTree(a->left.node, b->left.node) && SameTree(a->right.node, b->right.node);
        }
    }
};

// Each row gives a typed text, the text expected back and the separator setting. Most rows come
// back unchanged; the others show what is normalised: operator signs become ASCII, alpha becomes
// the Greek letter, x_12 gets subscript digits, and the argument separator follows the setting, so
// max(1;2) turns into max(1,2) without the decimal comma and stays as it is with it.
TEST_F(ZCalcStringGeneratorTest, TypedTextsComeBackAsTheyRead) {
    struct Row {
        const char *text;
        const char *infix;
        bool decimalComma;
    } rows[] = {
        {"2*(a+b)", "2*(a+b)", false},
        {"2 \u00d7 3 \u2212 1", "2 * 3 - 1", false}, // other forms of an operator keep their blanks
        {"a-(b-c)", "a-(b-c)", false},
        {"2x", "2x", false},
        {"2x^2", "2x^2", false},
        {"a b", "a b", false},
        {"x\u00b2", "x\u00b2", false},
        {"x\u207b\u00b9", "x\u207b\u00b9", false},
        {"-a^2", "-a^2", false},
        {"-(a+b)", "-(a+b)", false},
        {"1.50e+3", "1.50e+3", false},
        {"3\u00b0", "3\u00b0", false},
        {"max(1,2)", "max(1,2)", false},
        {"max(1;2)", "max(1,2)", false}, // the separator of the configuration
        {"max(1;2)", "max(1;2)", true},
        {"max(1;;2)", "max(1;;2)", true},
        {"{1 .. 5; 10}", "{1 .. 5; 10}", false},
        {"{-1 .. \u221e; +x}", "{-1 .. \u221e; +x}", false},
        {"{-1 .. 1; \u211d}", "{-1 .. 1;\u211d}", false},
        {"y = 2*x", "y = 2*x", false},
        // Typed blanks come back where they stood.
        {"2  *  (a + b )", "2  *  (a + b )", false},
        {"max( 1 ,  2 )", "max( 1 ,  2 )", false},
        {"sin (x)", "sin (x)", false},
        {"a  b", "a  b", false},
        {"2 x", "2 x", false},
        {"a<>b", "a<>b", false},
        {"a \u2264 b", "a <= b", false},
        {"alpha*2", "\u03b1*2", false},
        {"x_12", "x\u2081\u2082", false},
        {"\"my temp\"+1", "\"my temp\"+1", false},
        {"sin(x)^2", "sin(x)^2", false},
        {"[Temp]*2", "[Temp]*2", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(InfixOf(row.text, false, row.decimalComma), QString::fromUtf8(row.infix));
    }
}

// These trees have no typed text behind them, so the generator has to format the numbers itself
// and to decide on parentheses from the precedence of the operators alone.
TEST_F(ZCalcStringGeneratorTest, TreesBuiltInCode) {
    auto number = [](NodeType::Enum type, double value) {
        ASTNode *n = ZCalcNodeHelper::NewCalcNode(type);
        n->left.number = value;
        return n;
    };
    // The second child defaults to null for nodes with one operand, such as AbsoluteValue.
    auto node = [](NodeType::Enum type, ASTNode *a, ASTNode *b = nullptr) {
        ASTNode *n = ZCalcNodeHelper::NewCalcNode(type);
        n->left.node = a;
        n->right.node = b;
        return n;
    };
    // In (1+2)*3 the Add node binds less tightly than the Multiply above it and gets parentheses.
    // The tree for 1-(2-3) has Subtract below Subtract and is written 1-2-3; the grouping typed as
    // a-(b-c) in the test above survives because parsing records it in the tree.
    struct Row {
        const char *name;
        ASTNode *tree;
        const char *infix;
    } rows[] = {
        // Numbers without their typed text read back as the same double.
        {"whole number", number(NodeType::Number, 12345), "12345"},
        {"many digits", number(NodeType::Number, 98765.4321), "98765.4321"},
        {"tiny", number(NodeType::Number, 1e-300), "1e-300"},
        {"degree number", number(NodeType::DegreeNumber, 45), "45\u00b0"},
        // Bars exist only in stored trees; the call reads back.
        {"absolute value", node(NodeType::AbsoluteValue, number(NodeType::Number, 2)), "abs(2)"},
        // Without a quantity node equal precedence takes no parentheses.
        {"a-b-c without quantity", node(NodeType::Subtract, number(NodeType::Number, 1),
                                        node(NodeType::Subtract, number(NodeType::Number, 2), number(NodeType::Number, 3))),
         "1-2-3"},
        {"lower precedence operand", node(NodeType::Multiply, node(NodeType::Add, number(NodeType::Number, 1), number(NodeType::Number, 2)),
                                          number(NodeType::Number, 3)),
         "(1+2)*3"},
        {"infinity", ZCalcNodeHelper::NewCalcNode(NodeType::Infinity), "\u221e"},
    };
    // The trees are all built with the table, and each is destroyed in its own pass. The check
    // before that does not leave the loop on failure, so later trees are still freed.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Infix(row.tree), QString::fromUtf8(row.infix));
        ZCalcNodeHelper::DestroyCalcNode(row.tree, true);
    }
}

// Parsing the text generated from a parsed tree gives the same tree.
TEST_F(ZCalcStringGeneratorTest, RoundTripGivesTheSameTree) {
    // Trees are compared here and not texts, because some of these change their spelling on the
    // way, as beta_2 and alpha do. Inputs such as 1/0 belong here as well: what counts is the
    // tree, not whether it has a value.
    const char *texts[] = {"y = 2*(x+1)^2 - sin(3\u00b0)/4", "a b c", "2x/3 + 1/2x", "-x*y + -(2)",
                           "max(1, 2) + pow(2, 10)", "x\u00b2 + x\u207b\u00b9", "\"my var\" = 3",
                           "{0 .. 10; 5}", "{0\u00b0 .. 90\u00b0; +5\u00b0}", "[Temp] + 1", "a<=b", "1.5e-3 + 2,5",
                           "beta_2 + alpha", "factorial(4.4) + mod(-7, 3)", "1/0", "(((a)))"};
    // Each text is read under both separator settings. One such as 2,5 may give different trees
    // under the two, which does no harm, since a tree is compared just with the one from the same
    // setting.
    for (bool comma : {false, true}) {
        for (const char *text : texts) {
            SCOPED_TRACE(text);
            Parse(text, comma);
            // The second Parse stages a new expression, so the first tree has to be copied before
            // it; otherwise the comparison below would set the new tree against itself.
            ASTNode *first = ZCalcNodeHelper::RecCloneCalcNode(parser.GetStagedExpression()->GetRoot());
            const QString infix = Infix(first, false, comma);
            Parse(infix.toUtf8().constData(), comma);
            EXPECT_TRUE(SameTree(first, parser.GetStagedExpression()->GetRoot())) << infix.toStdString();
            ZCalcNodeHelper::DestroyCalcNode(first, true);
        }
    }
}

// Texts a seeded Python generator writes: names with Greek letters, subscripts and quoted
// operators, measurement references, random blanks, both separator settings. Every text reads back
// as the same tree; those written with the names as stored and ASCII operators come back byte for
// byte.
TEST_F(ZCalcStringGeneratorTest, GeneratedTextsRoundTrip) {
    // The script takes a seed and a count and prints one line per text: the separator setting, the
    // exact flag and the text, parted by tabs. Odd lines use the decimal comma. The exact flag is
    // cleared when a name from SPELLED is chosen or when a semicolon separates arguments without
    // the decimal comma, as both come back in another spelling. Both operands of a binary operator
    // are put in parentheses, so the texts do not depend on precedence, and the depth of 3 bounds
    // the nesting.
    const char *script = R"PY(
import random, sys
sys.stdout.reconfigure(encoding='utf-8')
random.seed(int(sys.argv[1]))
EXACT = ['x', 'y', 'temp', 'v1', '"a-b"', '"my var"', '[Temp]', '[Time (s)]', '\u03b1', 'x\u2081']
SPELLED = ['alpha', 'beta', 'x_1', 'x_12']
def blank():
    return ' ' * random.choice([0, 0, 0, 1, 1, 2])
def number(comma):
    t = random.choice(['2', '10', '0.5', '1e3', '2.25', '7', '3\u00b0'])
    return t.replace('.', ',') if comma else t
def operand(depth, comma, state):
    r = random.random()
    if depth == 0 or r < 0.35:
        if random.random() < 0.45:
            return number(comma)
        if random.random() < 0.15:
            state['exact'] = False
            return random.choice(SPELLED)
        return random.choice(EXACT)
    if r < 0.55:
        return '(' + blank() + expression(depth - 1, comma, state) + blank() + ')'
    if r < 0.65:
        return '-' + operand(depth - 1, comma, state)
    sep = ';' if comma else random.choice([',', ';'])
    if sep == ';' and not comma:
        state['exact'] = False
    if random.random() < 0.5:
        name = random.choice(['sin', 'sqrt', 'abs', 'ln'])
        return name + blank() + '(' + blank() + expression(depth - 1, comma, state) + blank() + ')'
    name = random.choice(['pow', 'mod'])
    return (name + '(' + blank() + expression(depth - 1, comma, state) + blank() + sep + blank()
            + expression(depth - 1, comma, state) + blank() + ')')
def expression(depth, comma, state):
    text = operand(depth, comma, state)
    if random.random() < 0.6:
        op = random.choice(['+', '-', '*', '/', '^', '<', '>=', '<>', '=='])
        right = operand(depth, comma, state)
        text = '(' + text + ')' + blank() + op + blank() + '(' + right + ')'
    return text
for i in range(int(sys.argv[2])):
    comma = i % 2 == 1
    state = {'exact': True}
    text = blank() + expression(3, comma, state)
    if random.random() < 0.2:
        text = random.choice(['y', 'z1', 'my var']) + blank() + '=' + blank() + text
    print('%d\t%d\t%s' % (comma, state['exact'], text))
)PY";
    QByteArray out;
    // The fixed seed 44 makes the texts repeatable for a given Python, so a failing text turns up
    // again on the next run.
    ASSERT_TRUE(RunPython(QString::fromLatin1(script), &out, {QStringLiteral("44"), QStringLiteral("2000")}))
        << out.toStdString();
    // Trimming loses no blanks of the texts: the first line starts with its flag, and the script
    // puts no blank at the end of a text. Leading blanks of a text stand behind the second tab and
    // are kept.
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2000);
    int failures = 0, exact = 0;
    for (const QByteArray &line : lines) {
        const QList<QByteArray> f = line.split('\t');
        // No text holds a tab, so a line splits into exactly three fields.
        ASSERT_EQ(f.size(), 3);
        const bool comma = f[0] == "1";
        Parse(f[2].constData(), comma);
        ASTNode *first = ZCalcNodeHelper::RecCloneCalcNode(parser.GetStagedExpression()->GetRoot());
        // The validity must be read before the second Parse, which replaces the result it belongs
        // to. A text in error has to come back with the same validity, not just with the same
        // tree.
        const int validity = parser.GetStagedExpressionResultInfo().validity;
        const QString infix = Infix(parser.GetStagedExpression()->GetRoot(), false, comma);
        Parse(infix.toUtf8().constData(), comma);
        bool ok = SameTree(first, parser.GetStagedExpression()->GetRoot())
            && parser.GetStagedExpressionResultInfo().validity == validity;
        // The byte comparison is made just for texts flagged as exact; for the others an equal
        // tree and validity are enough. It includes the random blanks, so a lost or doubled blank
        // counts as a failure.
        if (f[1] == "1") {
            ++exact;
            ok = ok && infix == QString::fromUtf8(f[2]);
        }
        // The increment stands in the condition so that failures beyond the tenth are still
        // counted but no longer printed.
        if (!ok && ++failures <= 10)
            ADD_FAILURE() << f[2].toStdString() << " -> " << infix.toStdString();
        ZCalcNodeHelper::DestroyCalcNode(first, true);
    }
    EXPECT_EQ(failures, 0);
    // More than half of the 2000 texts must have been compared byte for byte. Without this, a
    // script that cleared the flag too often would empty that check without notice.
    EXPECT_GT(exact, 1000);
}

// Writes doubles without typed text as decimal text and lets Python read them back. The list
// starts with the edge cases: both zeros, the largest value, the smallest normal and subnormal
// values, and fractions with no finite binary form.
TEST_F(ZCalcStringGeneratorTest, NumbersWithoutTextReadBackBitForBit) {
    std::mt19937_64 random(17);
    std::vector<double> values{0.0, -0.0, 1e308, std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::min(), 0.1, 1.0 / 3.0};
    // The list starts with 8 values. The first random one makes 9, a multiple of three, so a
    // subnormal follows as the tenth; after that two random values and one subnormal alternate
    // until 10000 is reached, which gives about 3330 subnormals.
    while (values.size() < 10000) {
        const quint64 bits = random();
        double x;
        std::memcpy(&x, &bits, sizeof x);
        // Bit patterns for infinity and NaN are dropped, as they are not numbers that a Number
        // text can stand for.
        if (std::isfinite(x))
            values.push_back(x);
        if (values.size() % 3 == 0) { // subnormals: exponent field 0
            // The mask keeps the sign bit and the 52 fraction bits and clears the exponent. Purely
            // random bits would give a subnormal only about once in 2000 draws.
            const quint64 subnormal = random() & 0x800FFFFFFFFFFFFFull;
            std::memcpy(&x, &subnormal, sizeof x);
            values.push_back(x);
        }
    }
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    QTextStream stream(&file);
    for (double x : values) {
        ASTNode *n = ZCalcNodeHelper::NewCalcNode(NodeType::Number);
        n->left.number = x;
        char hex[64];
        // The hexadecimal form holds the double exactly, so the reference value passes to Python
        // without any decimal rounding. Its longest form, such as -0x1.fffffffffffffp+1023, has 24
        // characters and fits the buffer.
        std::snprintf(hex, sizeof hex, "%a", x);
        stream << hex << ' ' << Infix(n) << '\n';
        ZCalcNodeHelper::DestroyCalcNode(n, true);
    }
    // Python opens the file by name while it is still open here, so buffered lines have to be
    // written out first or the last values would be missing.
    stream.flush();
    QByteArray out;
    // Each line holds the exact value and the generated text. Comparing the hex forms of both
    // floats also tells -0.0 from 0.0. Mismatches are printed as they occur, and the last line
    // gives their number and the number of subnormals read.
    ASSERT_TRUE(RunPython(QStringLiteral("import sys\nbad = 0\nsub = 0\n"
                                         "for line in open(sys.argv[1]):\n"
                                         "    h, t = line.split()\n"
                                         "    v = float.fromhex(h)\n"
                                         "    sub += 0 < abs(v) < 2.2250738585072014e-308\n"
                                         "    if float(t).hex() != v.hex():\n"
                                         "        bad += 1\n"
                                         "        print('bad', line.strip())\n"
                                         "print(bad, sub)"),
                          &out, {file.fileName()}))
        << out.toStdString();
    // Only the last line is the summary; lines for mismatches may stand before it.
    const QList<QByteArray> f = out.trimmed().split('\n').last().split(' ');
    ASSERT_EQ(f.size(), 2);
    EXPECT_EQ(f[0].toInt(), 0) << out.toStdString();
    EXPECT_GT(f[1].toInt(), 2000); // subnormals were among them
}

TEST_F(ZCalcStringGeneratorTest, SuperscriptsByTheirUnicodeNames) {
    bool allDigits = false;
    // The flag starts as false, so the call itself must set it. A leading minus counts as
    // convertible along with the ten digits.
    const QString superscript = ZCalcStringGenerator::ConvertNumberStringToSuperscript("-0123456789", allDigits);
    EXPECT_TRUE(allDigits);
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral("import sys, unicodedata\n"
                                         "print('|'.join(unicodedata.name(c) for c in sys.argv[1]))"),
                          &out, {superscript}));
    EXPECT_EQ(out.trimmed(), QByteArray("SUPERSCRIPT MINUS|SUPERSCRIPT ZERO|SUPERSCRIPT ONE|SUPERSCRIPT TWO|"
                                        "SUPERSCRIPT THREE|SUPERSCRIPT FOUR|SUPERSCRIPT FIVE|SUPERSCRIPT SIX|"
                                        "SUPERSCRIPT SEVEN|SUPERSCRIPT EIGHT|SUPERSCRIPT NINE"));
    // The flag is still true from the first call, so this also shows that a text with a decimal
    // point resets it.
    ZCalcStringGenerator::ConvertNumberStringToSuperscript("1.5", allDigits);
    EXPECT_FALSE(allDigits);
}

// The HTML form as Python's html.parser reads it: spans only, balanced, red where the text is in
// error, and the same text as the plain form once unescaped.
TEST_F(ZCalcStringGeneratorTest, HtmlFormAgainstPythonsParser) {
    // The names and operators hold <, > and &, which have a meaning in HTML. Written unescaped,
    // the <b in "a<b" would be read as the start of a tag and its text would be lost from the
    // comparison.
    struct Row {
        const char *text;
        bool hasError;
    } rows[] = {
        {"y = abs(a)<\"b&c\"", false},
        {"\"a<b\" + 2 > 1", false},
        {"max(,2)", true},
        {"sum(2)", true},
        {"1 + * 2", true},
        {"x <> [Temp & \"Time\"]", true}, // an unresolved reference
    };
    // The parser class collects the character data with entities already decoded, notes tags other
    // than span and closing tags without an opening one, and gathers the style values. The depth
    // must end at zero, and styles outside the black and red ones make the result bad.
    // Non-breaking spaces are turned into ordinary blanks so that the text can be compared with
    // the plain form.
    const char *script = R"PY(
import sys, html
from html.parser import HTMLParser
class Check(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.depth, self.bad, self.colours, self.text = 0, [], set(), ''
    def handle_starttag(self, tag, attrs):
        if tag != 'span':
            self.bad.append(tag)
        style = dict(attrs).get('style', '')
        self.colours.add(style)
        self.depth += 1
    def handle_endtag(self, tag):
        self.depth -= 1
        if self.depth < 0:
            self.bad.append('/' + tag)
    def handle_data(self, data):
        self.text += data
c = Check()
c.feed(sys.argv[1])
c.close()
ok = not c.bad and c.depth == 0 and c.colours <= {'color:#000000;', 'color:#ff0000;'}
print('ok' if ok else 'bad %s %d %s' % (c.bad, c.depth, c.colours))
print('red' if 'color:#ff0000;' in c.colours else 'black')
sys.stdout.buffer.write((c.text.replace('\xa0', ' ') + '\n').encode('utf-8'))
)PY";
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        // The text is parsed anew for each form, so the plain and the rich text come from separate
        // but equal inputs.
        const QString plain = InfixOf(row.text, false);
        const QString rich = InfixOf(row.text, true);
        QByteArray out;
        ASSERT_TRUE(RunPython(QString::fromLatin1(script), &out, {rich})) << out.toStdString();
        const QList<QByteArray> lines = out.split('\n');
        ASSERT_GE(lines.size(), 3);
        EXPECT_EQ(lines[0], QByteArray("ok")) << rich.toStdString();
        EXPECT_EQ(lines[1], QByteArray(row.hasError ? "red" : "black")) << rich.toStdString();
        EXPECT_EQ(QString::fromUtf8(lines[2]), plain) << rich.toStdString();
    }
}

// The answer for a name depends on a parser set outside the call. With one set, sin needs quotes
// because it is a function; sine does not, so whole names are matched and not beginnings. The
// empty name stays bare, and an operator in the name is reported as such.
TEST_F(ZCalcStringGeneratorTest, FunctionNamesNeedQuotesWhenTheManagersParserKnowsThem) {
    EXPECT_EQ(NameRequiresDelimiter("sin"), DelimiterUse::Bare);
    SetManagerParser(&parser);
    EXPECT_EQ(NameRequiresDelimiter("sin"), DelimiterUse::Quoted);
    EXPECT_EQ(NameRequiresDelimiter("sine"), DelimiterUse::Bare);
    EXPECT_EQ(NameRequiresDelimiter(""), DelimiterUse::Bare);
    EXPECT_EQ(NameRequiresDelimiter("a+b"), DelimiterUse::HasOperator);
    // The setting is not tied to the call, and the parser belongs to this fixture, so it is taken
    // back before the fixture goes. The checks above do not end the test on failure, so this line
    // is reached in any case.
    SetManagerParser(nullptr);
    EXPECT_EQ(NameRequiresDelimiter("sin"), DelimiterUse::Bare);
}

TEST_F(ZCalcStringGeneratorTest, DeepestTreeIsWrittenWhole) {
    // Each pair of parentheses is one level of the tree and the number is the innermost one, so
    // the text reaches MaxTreeDepth exactly. With a limit of 4 it would be (((2))).
    const std::string text = std::string(MaxTreeDepth - 1, '(') + "2" + std::string(MaxTreeDepth - 1, ')');
    EXPECT_EQ(InfixOf(text.c_str()).toStdString(), text);
}

} // namespace

// A quoted name holding a character no bare name can hold keeps its quotes, so it reads back as
// one name.
TEST_F(ZCalcStringGeneratorTest, NamesWithOtherCharactersStayQuoted) {
    for (const char *text : {"y = \"b&c\" + 1", "\"a(1)\" * 2", "\"x!\" + \"_y\""}) {
        SCOPED_TRACE(text);
        const QString infix = InfixOf(text);
        EXPECT_EQ(infix, QString::fromUtf8(text));
        // The description of the first tree is taken before the next Parse replaces it. Equal
        // texts alone would not show that the quoted part was read as one name both times.
        const std::string first = Describe(parser.GetStagedExpression()->GetRoot());
        EXPECT_EQ(Parse(infix.toUtf8().constData()), first);
    }
}

// An operator typed in another form (×, ÷, −, ˖, ≤) comes back as its ASCII sign with the blanks
// that stood around it, also when the ASCII sign appears later in the text: that one is no blank.
TEST_F(ZCalcStringGeneratorTest, OtherOperatorFormsKeepTheirBlanks) {
    struct Case {
        const char *typed, *infix;
    };
    // In the first row the typed multiplication sign has no blanks, but a * follows after the
    // bracket; taking that one for the operator would treat "2)" as part of the blanks. The row
    // with the division sign has one blank before the sign and two after it, and both counts must
    // be kept.
    const Case cases[] = {
        {"(1\u00d72)*3", "(1*2)*3"},
        {"\u2212(1-2)", "-(1-2)"},
        {"2 \u00d7 3 - 1", "2 * 3 - 1"},
        {"a \u00f7  b/c", "a /  b/c"},
        {"x  \u2212 y - z", "x  - y - z"},
        {"2\u2715(3*4)", "2*(3*4)"},
        {"y = \u22122 * (a-2)", "y = -2 * (a-2)"},
        {"p \u2264 q + (r<=s)", "(p <= q) + (r<=s)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(InfixOf(c.typed).toStdString(), c.infix);
    }
}
