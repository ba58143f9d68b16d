/*
 * Checks that calculator syntax trees survive being saved as XML and read back, that the reader
 * gives fixed results for unusual elements, and that waiting expressions are released once their
 * symbols are defined. Parsed formulas go through RoundTrip, which writes and rereads a tree so
 * that the two dumps can be compared. Edge cases come from a Python script that writes one XML
 * file of named cases; the test indexes them by name and reads them through Load. The release
 * logic is driven by direct calls on the helper, without XML.
 */
#include "ParserFixture.h"
#include "TreeDump.h"

#include "base/PythonRunner.h"
#include "calculator/language/ZCalcNodeHelper.h"
#include "calculator/language/ZCalcSaveOpenHelper.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <map>

namespace NT = ZCalcParserLib::NodeType;
namespace ScopeType = ZCalcParserLib::ScopeType;

namespace {

// A unique_ptr calls its deleter only for a non-null pointer, so a Tree may be empty when the
// reader refuses an element.
struct FreeTree {
    void operator()(ASTNode *node) const { ZCalcNodeHelper::RecFreeCalcNode(node, 0); }
};
using Tree = std::unique_ptr<ASTNode, FreeTree>;

// GoogleTest builds a new fixture for each test, so symbols that one test adds to the parser do
// not reach the next.
class SaveOpenHelperTest : public ::testing::Test {
protected:
    // Writes the tree into a fresh element and reads it back.
    Tree RoundTrip(ASTNode *root, QString *xml = nullptr) {
        QDomDocument document;
        QDomElement holder = document.createElement(QStringLiteral("Expression"));
        document.appendChild(holder);
        // Writer and reader get the same parser, scope and version. The version matters: under 1.0
        // the reader alters some numbers, as the smooth cases below show, and the trees would then
        // differ.
        ZCalcSaveOpenHelper writer(&setup.parser, ScopeType::User, 1.1);
        writer.SaveAbstractSyntaxTree(holder, root);
        // An indent of -1 makes Qt add no whitespace, so the failure trace shows the XML on one
        // line.
        if (xml != nullptr)
            *xml = document.toString(-1);
        ZCalcSaveOpenHelper reader(&setup.parser, ScopeType::User, 1.1);
        // Starts as null so that an element the reader refuses comes back as an empty Tree and not
        // as a stray pointer.
        ASTNode *loaded = nullptr;
        reader.OpenAbstractSyntaxTree(holder, &loaded);
        return Tree(loaded);
    }
    // Reads the first "ASTNode" below the element.
    Tree Load(QDomElement holder, double version = 1.1,
              ZCalcSaveOpenHelper::CalcConversionState state = ZCalcSaveOpenHelper::NoConversion) {
        // The two flags below tell whether a separator is a comma: CommaToPoint passes true and
        // false, PointToComma false and true, NoConversion false twice.
        ZCalcSaveOpenHelper reader(&setup.parser, ScopeType::User, version);
        // The file's separator first, the one in use second.
        reader.SetConversionState(state == ZCalcSaveOpenHelper::CommaToPoint,
                                  state == ZCalcSaveOpenHelper::PointToComma);
        ASTNode *loaded = nullptr;
        reader.OpenAbstractSyntaxTree(holder, &loaded);
        return Tree(loaded);
    }

    ParserSetup setup;
};

// Every kind of node the parser builds comes back with its type, spacing, value, text and symbol.
TEST_F(SaveOpenHelperTest, ParsedTreesComeBackWhole) {
    // f has to be stored before the loop, because the text "z = f( 2 )" calls it.
    setup.parser.ParseFromString("{f(t)} = t^2;", false);
    ASSERT_GE(setup.parser.SaveExpressionToContainer(ScopeType::User, -1, false, ExperimentUID(), nullptr), 0);
    // The last three texts are not complete, valid formulas, yet the parser must still give a root
    // for them, and that tree must survive the trip too.
    const char *const texts[] = {
        "y = 2.5*x +  3",
        "w = -x*y + (x - 1) - 2 x y",
        "v = sin(30°)^2 + x²",
        "m = max(1, 2 , 3) + max(1;;2) + max(,)",
        "z = f( 2 )",
        "{g(x)} = if x > 1 then 2; else 3;",
        "{h(x)} = {x; if x < 0 then -x;}",
        "r = {0 .. ∞; +x}",
        "u = {-1 .. 1; ℝ}",
        "c = (x ≥ 2) + (x<>3) + (x ≤ 4) + (x < 1) + (x == 0) + (x > 5) + (x ≠ 6)",
        "p = 0.1 + 1e-300 + 123456789.123456789",
        "k = 1 +",
        "g = 2 ) 3",
        "n = 2 ≢ 3",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        setup.Parse(text);
        // This tree is not wrapped in a Tree, so the test does not free it; only the reread copy
        // is owned here.
        ASTNode *root = setup.parser.GetStagedExpression()->GetRoot();
        ASSERT_NE(root, nullptr);
        QString xml;
        Tree loaded = RoundTrip(root, &xml);
        SCOPED_TRACE(xml.toStdString());
        EXPECT_EQ(DumpTree(loaded.get()), DumpTree(root));
    }
}

// Python writes elements for the reader's edge cases; each reads as stated.
TEST_F(SaveOpenHelperTest, ElementsPythonWritesReadAsStated) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("cases.xml"));
    const QString script = QStringLiteral(R"(
import sys, xml.etree.ElementTree as ET
sys.setrecursionlimit(20000)
root = ET.Element('Cases')
def case(name, version='1.1'):
    c = ET.SubElement(root, 'Case', name=name, version=version)
    return c
def node(parent, type, **attrs):
    return ET.SubElement(parent, 'ASTNode', Type=str(type), **attrs)
def num(parent, v, text):
    return node(parent, 1, Value=v, String=text)
for name, ws in [('ws-gap', '1,,2'), ('ws-300', '300'), ('ws-five', '1,2,3,4,5'), ('ws-text', 'x,7'),
                 ('ws-four', '1,2,3,4'), ('ws-empty', '')]:
    num(case(name), '1', '1').set('WSCount', ws)
for name, t in [('type-0', '0'), ('type-39', '39'), ('type-x', 'x'), ('type-minus', '-4')]:
    node(case(name), t, WSCount='0,0,0')
ET.SubElement(case('type-absent'), 'ASTNode', Value='2')
args = node(case('args-one-child'), 25, ArgSep=';'); num(args, '1', '1')
args = node(case('args-wide-separator'), 25, ArgSep='\u03a9'); num(args, '1', '1'); num(args, '2', '2')
add = node(case('add-one-child'), 5); neg = node(add, 12); num(neg, '4', '4')
node(case('unit-run-3'), 4, BaseUnit='7', DataSetID='3')
node(case('unit-run-0'), 4, BaseUnit='7', DataSetID='0')
group = node(case('unit-own-group'), 4, BaseUnit='7', DataSetID='3'); node(group, 37, DataGroup='2', DataGroupNumber='9')
for version in ['1.0', '1.1']:
    for span in ['3', '10', '7', '4.5', '04']:
        call = node(case('smooth-%s-%s' % (version, span), version), 21, FuncType='49', Name='smooth')
        args = node(call, 25); num(args, span, span); num(args, '1', '1')
num(case('text-3.5'), '3.5', '3.5')
num(case('text-1.000.5'), '1000.5', '1.000.5')
num(case('text-2,5'), '2.5', '2,5')
deep = case('deep')
for _ in range(1500):
    deep = node(deep, 12)
num(deep, '1', '1')
doubling = case('doubling')
for _ in range(60):
    doubling = node(doubling, 7)
num(doubling, '2', '2')
ET.ElementTree(root).write(sys.argv[1], encoding='utf-8')
)");
    QByteArray out;
    // The path reaches the script as sys.argv[1]; what Python printed is shown if the run fails.
    ASSERT_TRUE(RunPython(script, &out, {path})) << out.constData();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDomDocument document;
    ASSERT_TRUE(document.setContent(file.readAll()));
    // Keyed by the name attribute, so case names must be unique: a repeated one would replace the
    // earlier element. An unknown name makes at() throw.
    std::map<std::string, QDomElement> cases;
    for (QDomElement c = document.documentElement().firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        cases[c.attribute(QStringLiteral("name")).toStdString()] = c;

    const auto spacing = [](const ASTNode *node) {
        return std::to_string(node->spacing[0]) + "," + std::to_string(node->spacing[1]) + ","
            + std::to_string(node->spacing[2]) + "," + std::to_string(node->spacing[3]);
    };
    // Empty, missing and non-numeric entries read as 0, so "1,,2" gives 1,0,2,0. A slot keeps one
    // byte: 300 - 256 = 44. With five entries the whole list is ignored, not just the fifth.
    const std::pair<const char *, const char *> spacings[] = {
        {"ws-gap", "1,0,2,0"}, {"ws-300", "44,0,0,0"}, {"ws-five", "0,0,0,0"},
        {"ws-text", "0,7,0,0"}, {"ws-four", "1,2,3,4"}, {"ws-empty", "0,0,0,0"}};
    for (const auto &[name, expected] : spacings) {
        SCOPED_TRACE(name);
        Tree tree = Load(cases.at(name));
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(spacing(tree.get()), expected);
    }
    // A type that is out of range, not a number or absent yields no tree at all, not a node of
    // some default type.
    for (const char *name : {"type-0", "type-39", "type-x", "type-minus", "type-absent"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Load(cases.at(name)), nullptr);
    }

    Tree args = Load(cases.at("args-one-child"));
    ASSERT_NE(args, nullptr);
    EXPECT_EQ(args->spacing[3], ';');
    ASSERT_NE(args->right.node, nullptr);
    // The missing second argument is filled with a placeholder node, so the right side is not left
    // null.
    EXPECT_EQ(args->right.node->type, NT::EmptyParameter);
    // A separator beyond Latin-1 becomes 0. It is not cut to its low byte like the spacing above,
    // which would give 0xA9, or 169.
    EXPECT_EQ(Load(cases.at("args-wide-separator"))->spacing[3], 0);

    // Two copies of the one child: equal, yet separate (freeing the tree frees each once).
    Tree add = Load(cases.at("add-one-child"));
    ASSERT_NE(add, nullptr);
    ASSERT_NE(add->left.node, nullptr);
    EXPECT_NE(add->left.node, add->right.node);
    // Looking one level further down rules out a shallow copy, where two separate negations would
    // share the same number node.
    EXPECT_NE(add->left.node->left.node, add->right.node->left.node);
    EXPECT_EQ(DumpTree(add->left.node), DumpTree(add->right.node));

    // A DataSetID without a child becomes a node of type 37 with group 1 and that number, here
    // 1:3. An ID of 0 adds no child, and an explicit child, 2:9, wins over the attribute.
    EXPECT_EQ(DumpTree(Load(cases.at("unit-run-3")).get()), "4[0,0,0,0]{7}(37[0,0,0,0]{1:3})");
    EXPECT_EQ(DumpTree(Load(cases.at("unit-run-0")).get()), "4[0,0,0,0]{7}(-)");
    EXPECT_EQ(DumpTree(Load(cases.at("unit-own-group")).get()), "4[0,0,0,0]{7}(37[0,0,0,0]{2:9})");

    struct Span {
        const char *name;
        double value;
        const char *text;
    };
    // Under version 1.0 the spans 3 and 4 become 5 and 10 becomes 11, while 7 and the fractional
    // 4.5 stay. Under 1.1 nothing changes, and even the text "04" is kept beside its value 4.
    const Span spans[] = {{"smooth-1.0-3", 5, "5"},      {"smooth-1.0-10", 11, "11"},   {"smooth-1.0-7", 7, "7"},
                          {"smooth-1.0-4.5", 4.5, "4.5"}, {"smooth-1.0-04", 5, "5"},     {"smooth-1.1-3", 3, "3"},
                          {"smooth-1.1-10", 10, "10"},    {"smooth-1.1-7", 7, "7"},      {"smooth-1.1-04", 4, "04"}};
    for (const Span &span : spans) {
        SCOPED_TRACE(span.name);
        QDomElement c = cases.at(span.name);
        Tree call = Load(c, c.attribute(QStringLiteral("version")).toDouble());
        ASSERT_NE(call, nullptr);
        // The type decides which members may be read: a call has its symbol on the left and its
        // argument list on the right, a number its value on the left and its text on the right.
        ASSERT_EQ(call->type, NT::BuiltInCall);
        ASSERT_NE(call->left.sym, nullptr);
        EXPECT_STREQ(call->left.sym->name, "smooth");
        const ASTNode *number = call->right.node->left.node;
        // Value and text are checked separately because an adjusted span has to change in both.
        // Exact comparison works as these values have exact binary forms.
        EXPECT_EQ(number->left.number, span.value);
        EXPECT_STREQ(number->right.text, span.text);
    }

    struct Conversion {
        const char *name;
        ZCalcSaveOpenHelper::CalcConversionState state;
        const char *text;
    };
    // Only the first point is replaced: "1.000.5" becomes "1,000.5", not "1,000,5".
    const Conversion conversions[] = {{"text-3.5", ZCalcSaveOpenHelper::PointToComma, "3,5"},
                                      {"text-1.000.5", ZCalcSaveOpenHelper::PointToComma, "1,000.5"},
                                      {"text-2,5", ZCalcSaveOpenHelper::CommaToPoint, "2.5"},
                                      {"text-3.5", ZCalcSaveOpenHelper::NoConversion, "3.5"}};
    for (const Conversion &conversion : conversions) {
        SCOPED_TRACE(conversion.name);
        // The temporary Tree lives until the comparison has finished, so the text pointer is still
        // valid while it is read.
        EXPECT_STREQ(Load(cases.at(conversion.name), 1.1, conversion.state)->right.text, conversion.text);
    }

    // Deeper than the parser builds: read to the limit, nothing below it.
    Tree deep = Load(cases.at("deep"));
    // The case must stay nested deeper than MaxTreeDepth. If that limit is raised past its 1500
    // levels, the Python loop has to grow as well.
    EXPECT_EQ(ZCalcNodeHelper::TreeDepth(deep.get()), ZCalcParserLib::MaxTreeDepth);
    // Sixty one-child products would double into 2^60 nodes: the reader stops at its budget.
    Tree doubling = Load(cases.at("doubling"));
    ASSERT_NE(doubling, nullptr);
    ZCalcNodeArray nodes;
    ZCalcNodeHelper::FindDescendantNodes(doubling.get(), NT::Number, NT::MissingReference, nodes);
    // The lower bound shows that the reader did expand the products before stopping, and did not
    // give up at the first one.
    EXPECT_GT(nodes.GetNodeCount(), 1000);
    EXPECT_LE(nodes.GetNodeCount(), ZCalcSaveOpenHelper::MaxTreeNodes);
}

// The restore bookkeeping: slots become ready when their last symbol is defined, newest first.
TEST_F(SaveOpenHelperTest, PendingExpressionsBecomeReadyLastInFirstOut) {
    ZCalcSaveOpenHelper helper(&setup.parser, ScopeType::User, 1.1);
    ZCalcScopeContainer *user = setup.parser.GetCalculationScopeContainer(ScopeType::User);
    symbol *a = user->AddNewSymbol("a"), *b = user->AddNewSymbol("b");
    ZCalcSymbolArray waitA, waitAB;
    waitA.AddSymbol(a);
    waitAB.AddSymbol(a);
    waitAB.AddSymbol(b);
    // Slot 4 waits for both symbols, slots 2 and 7 for a alone.
    helper.AddPendingExpression(4, waitAB);
    helper.AddPendingExpression(2, waitA);
    helper.AddPendingExpression(7, waitA);
    // Defining b completes nothing, as slot 4 still waits for a. Defining a then completes all
    // three slots at once.
    EXPECT_FALSE(helper.NotifyOnSymbolsDefined(b));
    EXPECT_TRUE(helper.NotifyOnSymbolsDefined(a));
    EXPECT_EQ(helper.NumReadyExpressions(), 3);
    // The slots were added as 4, 2, 7 and come out as 7, 4, 2, so the order is not the exact
    // reverse of adding.
    EXPECT_EQ(helper.PopReadyExpressionIndex(), 7);
    EXPECT_EQ(helper.PopReadyExpressionIndex(), 4);
    EXPECT_EQ(helper.PopReadyExpressionIndex(), 2);
    EXPECT_EQ(helper.NumPendingExpressions(), 0);
    ZCalcSymbolArray used;
    used.AddSymbol(a);
    used.AddSymbol(user->AddNewSymbol("c"));
    // The helper was told above that a is defined but has heard nothing of c, so only c stays in
    // the list.
    helper.RemoveDefinedSymbols(used);
    ASSERT_EQ(used.GetSymbolCount(), 1);
    EXPECT_STREQ(used[0]->name, "c");
}

} // namespace
