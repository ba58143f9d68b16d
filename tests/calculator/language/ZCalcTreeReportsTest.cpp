/*
 * Checks the reports made from a calculation tree: the hint that sets a number formatter's
 * precision, the text dump, the diagram and the log of a verbose debug parse. ReportSheet turns a
 * text into a validated tree, and RecordingScene takes the place of a drawing surface and keeps
 * what it is asked to draw. For some numbers the expected text or digit count comes from Python,
 * so the results are compared with an independent implementation.
 */
#include "ParserFixture.h"

#include "base/PythonRunner.h"
#include "base/locale/ZNumberFormatter.h"
#include "calculator/language/ZCalcNodeHelper.h"
#include "calculator/language/ZCalcValidator.h"
#include "data/bundles/IDiagramScene.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <memory>
#include <vector>

using namespace ZCalcParserLib;

namespace {

// Trees handed out here still belong to the parser's staged expression, so the tests finish with
// one tree before they parse the next text.
struct ReportSheet : ParserSetup {
    ASTNode *Tree(const char *text) {
        Parse(text);
        ZCalcExpression *staged = parser.GetStagedExpression();
        if (staged == nullptr)
            return nullptr;
        // Validation leaves evaluation states on the nodes, and the diagram's colours depend on
        // them.
        ZCalcValidator validator;
        staged->ValidateExpression(validator, nullptr, true);
        return staged->GetRoot();
    }
    // The right-hand side of an assignment.
    ASTNode *Rhs(const char *text) {
        // The text must be an assignment, because right.node is read without looking at the root's
        // type. A null tree is passed on as null.
        ASTNode *root = Tree(text);
        return root != nullptr ? root->right.node : nullptr;
    }
};

// Records what the diagram asks of its scene.
class RecordingScene : public IDiagramScene {
public:
    // A colour or mark of 0 means the diagram never set one.
    struct Item : IDiagramItem {
        int level, kind;
        QString text;
        Item *parent;
        unsigned colour = 0;
        int mark = 0;
    };
    IDiagramItem *AddItem(int level, ItemKind kind, const QString &text, IDiagramItem *parent) override {
        // Items are held by pointer, so their addresses stay valid when the vector grows. The
        // diagram keeps those addresses and passes them back as parents.
        auto item = std::make_unique<Item>();
        item->level = level;
        item->kind = int(kind);
        item->text = text;
        // The downcast relies on the diagram handing back only items that this scene made.
        item->parent = static_cast<Item *>(parent);
        items.push_back(std::move(item));
        return items.back().get();
    }
    void SetItemColour(IDiagramItem *item, unsigned colour) override { static_cast<Item *>(item)->colour = colour; }
    void MarkItem(IDiagramItem *item, int code) override { static_cast<Item *>(item)->mark = code; }
    std::vector<std::unique_ptr<Item>> items;
};

ZNumberFormatter FixedFormatter(int precision) {
    ZNumberFormatter formatter;
    formatter.SetNumericOutputFormatMode(NumericOutputFormatMode::FixedDecimals);
    formatter.SetFixedPrecision(precision);
    return formatter;
}

} // namespace

TEST(CalcTreeReports, NumberFormatterHint) {
    ReportSheet sheet;
    struct Case {
        const char *text;
        int start, precision;
    };
    // Each case gives the precision before the hint and the one expected after it. For 1.234 + 2.5
    // the longer literal decides, so 0 becomes 3, and for a range from 0 to 1 in 4 steps the step
    // 0.25 needs 2.
    const Case cases[] = {
        {"y = 1.234 + 2.5", 0, 3},
        {"y = 7/2", 2, 3},  // a quotient that is no integer needs decimals
        {"y = 8/2", 2, 2},  // one that is keeps the precision
        {"y = {0 .. 1; 4}", 0, 2}, // read as the step 0.25
        {"y = 3 + 4", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ZNumberFormatter formatter = FixedFormatter(c.start);
        // The answer is true even where the precision stays as it was, as for 8/2.
        EXPECT_TRUE(ZCalcNodeHelper::GetNumberFormatterHint(sheet.Rhs(c.text), formatter));
        EXPECT_EQ(formatter.GetFixedPrecision(), c.precision);
    }
    ZNumberFormatter formatter = FixedFormatter(0);
    // Without a tree, or with a tree that holds no number, there is nothing to hint from.
    EXPECT_FALSE(ZCalcNodeHelper::GetNumberFormatterHint(nullptr, formatter));
    EXPECT_FALSE(ZCalcNodeHelper::GetNumberFormatterHint(sheet.Rhs("y = a + b"), formatter));
}

// Random literal texts against Python's decimal: the decimals of plain texts, and for scientific
// texts the switch to scientific output with the mantissa's digits.
TEST(CalcTreeReports, HintAgainstDecimal) {
    QByteArray out;
    // The script prints a text, a flag (1 for plain, 0 for scientific) and the expected digit
    // count. Trailing zeros count: 12.50 has the exponent -2 and so expects 2 decimals, and the
    // mantissa 1.20 expects 3 digits.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import random
from decimal import Decimal
random.seed(11)
for i in range(200):
    if i % 2:
        text = '%d.%s' % (random.randint(0, 999), ''.join(random.choice('0123456789') for _ in range(random.randint(1, 7))))
        t = Decimal(text).as_tuple()
        print(text, 1, -t.exponent)
    else:
        mantissa = '%d.%s' % (random.randint(1, 9), ''.join(random.choice('0123456789') for _ in range(random.randint(0, 6))))
        mantissa = mantissa.rstrip('.')
        text = mantissa + 'e' + str(random.randint(-20, 20))
        print(text, 0, len(Decimal(mantissa).as_tuple().digits))
)"),
                          &out))
        << out.toStdString();
    ReportSheet sheet;
    int checked = 0;
    for (const QByteArray &line : out.trimmed().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        ASSERT_EQ(parts.size(), 3);
        SCOPED_TRACE(line.toStdString());
        // Both counts start at their lowest value, so a larger one must come from the hint.
        ZNumberFormatter formatter = FixedFormatter(0);
        formatter.SetScientificNotationDigitsCount(1);
        ASSERT_TRUE(ZCalcNodeHelper::GetNumberFormatterHint(sheet.Rhs(("y = " + parts[0]).constData()), formatter));
        if (parts[1] == "1") {
            EXPECT_EQ(formatter.GetNumericOutputFormatMode(), NumericOutputFormatMode::FixedDecimals);
            EXPECT_EQ(formatter.GetFixedPrecision(), parts[2].toInt());
        } else {
            EXPECT_EQ(formatter.GetNumericOutputFormatMode(), NumericOutputFormatMode::ScientificNotation);
            EXPECT_EQ(formatter.GetScientificNotationDigitsCount(), std::max(1, parts[2].toInt()));
        }
        ++checked;
    }
    // Without this count, a script that printed fewer lines would still pass.
    EXPECT_EQ(checked, 200);
}

// The dump's lines, with the numbers as Python's printf formats write them.
TEST(CalcTreeReports, DumpLines) {
    ReportSheet sheet;
    // One number has more than eight significant digits after the point and the other more than
    // eight before it. The first is rounded to 0.12345679 and padded to twelve characters, while
    // the second becomes 3.1415927e+10, which is wider than the width asked for.
    const QString sum = ZCalcNodeHelper::DumpText(sheet.Rhs("y = 0.1234567891 + 31415926535"));
    const QString quotient = ZCalcNodeHelper::DumpText(sheet.Rhs("y = a/2"));
    // The degree sign is spelled as its two UTF-8 bytes.
    const QString degrees = ZCalcNodeHelper::DumpText(sheet.Rhs("y = 12.3456\xC2\xB0"));
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral("print('%12.8g|%12.8g|%4.4g' % (0.1234567891, 31415926535, 12.3456))"), &out));
    if (out.endsWith('\n'))
        out.chop(1); // the leading blanks of the widths stay
    const QList<QByteArray> numbers = out.split('|');
    ASSERT_EQ(numbers.size(), 3);
    // Children are indented by two blanks and labelled L and R, one line each.
    EXPECT_EQ(sum, QStringLiteral("binop 5 (+)\n  L number ") + QString::fromUtf8(numbers[0]) + QStringLiteral("\n  R number ")
                       + QString::fromUtf8(numbers[1]) + QStringLiteral("\n"));
    EXPECT_TRUE(quotient.startsWith(QStringLiteral("binop 8 (\\)\n"))) << quotient.toStdString();
    EXPECT_TRUE(degrees.startsWith(QStringLiteral("number ") + QString::fromUtf8(numbers[2]) + QStringLiteral(" degrees")))
        << degrees.toStdString();
    EXPECT_EQ(ZCalcNodeHelper::DumpText(nullptr), QStringLiteral("NULL\n"));
    // The quoted name holds printf directives, which would be acted on if the dump used the name
    // as a format.
    EXPECT_TRUE(ZCalcNodeHelper::DumpCalcNode(sheet.Tree("y = sin(a; b) + \"%s%n\"")));

    // A stored call without its function, and a tree at the deepest the parser builds.
    ASTNode *call = ZCalcNodeHelper::NewCalcNode(NodeType::BuiltInCall);
    // With no symbol the function number is written as -1, and the dump goes on to the missing
    // argument without reading a symbol.
    EXPECT_EQ(ZCalcNodeHelper::DumpText(call), QStringLiteral("function -1\n  L NULL\n"));
    RecordingScene scene;
    ZCalcNodeHelper::DiagramCalcNode(&scene, call);
    EXPECT_EQ(scene.items.size(), 1u);
    // This node was made by hand and belongs to no expression, so the test frees it.
    ZCalcNodeHelper::FreeCalcNode(call);
    ASTNode *deep = ZCalcNodeHelper::NewCalcNode(NodeType::Number);
    // The loop starts at 1 because the number is already one level. The tree then has exactly
    // MaxTreeDepth nodes, one below the other, and the dump one line for each.
    for (int i = 1; i < MaxTreeDepth; ++i) {
        ASTNode *minus = ZCalcNodeHelper::NewCalcNode(NodeType::UnaryMinus);
        minus->left.node = deep;
        deep = minus;
    }
    EXPECT_EQ(ZCalcNodeHelper::DumpText(deep).count(QLatin1Char('\n')), MaxTreeDepth);
    // No expectation follows: the call only has to come back from the deepest tree.
    ZCalcNodeHelper::DiagramCalcNode(&scene, deep);
    ZCalcNodeHelper::RecFreeCalcNode(deep, 0);
}

TEST(CalcTreeReports, Diagram) {
    ReportSheet sheet;
    RecordingScene scene;
    // The text combines an undefined name with a call that has an empty parameter, so one tree
    // shows several states.
    ZCalcNodeHelper::DiagramCalcNode(&scene, sheet.Tree("y = 2*undefinedName + max(1, )"));
    QStringList shape;
    // One string per item, as level:kind:text:colour:mark, makes the checks below short and
    // failures readable.
    for (const auto &item : scene.items)
        shape << QStringLiteral("%1:%2:%3:%4:%5").arg(item->level).arg(item->kind).arg(item->text).arg(item->colour).arg(item->mark);
    // Kinds and labels by node type, children one level down, styles by evaluation state.
    EXPECT_TRUE(shape.first().startsWith(QStringLiteral("0:7:y = "))) << shape.join(' ').toStdString();
    // The sum lies above both an undefined name and a faulty call, so the colour of either state
    // is accepted.
    EXPECT_TRUE(shape.contains(QStringLiteral("1:4:+:9:0")) || shape.contains(QStringLiteral("1:4:+:7:0")))
        << shape.join(' ').toStdString();
    // The levels run from = at 0 through + at 1 and * at 2 to the number at 3.
    EXPECT_TRUE(shape.contains(QStringLiteral("3:0:2:0:0"))) << shape.join(' ').toStdString();
    EXPECT_TRUE(shape.contains(QStringLiteral("2:3:max:7:0"))) << shape.join(' ').toStdString(); // in error
    // The item's text goes on after the name and a semicolon, hence a pattern, which has to match
    // exactly one item.
    EXPECT_TRUE(shape.filter(QRegularExpression(QStringLiteral("^3:2:undefinedName;.*:9:0$"))).size() == 1)
        << shape.join(' ').toStdString();
    bool marked = false;
    // The empty argument shows up as an item of its own with mark 13. Its level is left open.
    for (const auto &item : scene.items)
        marked = marked || (item->text == QStringLiteral("empty") && item->mark == 13 && item->kind == 0);
    EXPECT_TRUE(marked) << shape.join(' ').toStdString();
}

namespace {
// A Qt message handler is a plain function and can capture nothing, so the lines are gathered in a
// static list.
QStringList sLogged;
void Collect(QtMsgType, const QMessageLogContext &, const QString &text) { sLogged << text; }
} // namespace

// A verbose debug parse logs the value, the dump, the infix text and the MathML; user text only
// ever as an argument, so a name holding "%s" is written as it stands.
TEST(CalcTreeReports, VerboseDebugParseLogs) {
    ParserSetup setup;
    sLogged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(Collect);
    setup.parser.ClearParseState(true);
    setup.parser.ParseFromString("y = 2*\"a%s%n\"", false, true, true);
    setup.parser.ClearParseState(true);
    // The earlier handler goes back in before the checks, so later messages are not collected
    // here.
    qInstallMessageHandler(previous);
    const QString log = sLogged.join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral("==> y"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Infix: y"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("2*\"a%s%n\""))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("MathML: <math>"))) << log.toStdString();
}
