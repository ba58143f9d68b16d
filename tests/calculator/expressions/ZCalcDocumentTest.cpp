/*
 * Calculations are committed to a sheet, saved as XML and opened again, and the results are judged
 * both through the calculator's own getters and by a Python script that parses the XML
 * independently. In the other direction, Python writes documents with edge cases or extreme sizes,
 * and the tests open them and check the resulting slots, trees and limits. Columns named in a
 * formula are created before the formula is committed or its document opened. Expressions are
 * looked up by slot index, so the order of commits and the Index attributes decide what each later
 * check reads. The extreme documents are opened in child processes that rerun this same test
 * binary, with the document's path passed through an environment variable.
 */
#include "CalcDocumentFixture.h"

#include "base/PythonRunner.h"
#include "base/ThreadCpuTime.h"
#include "calculator/expressions/ZCalcInternalExpression.h"
#include "calculator/language/ZCalcSymbol.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/measurements/IDataSource.h"
#include "data/measurements/ICommonCalculationSource.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

using namespace ZCalcParserLib;
namespace NT = ZCalcParserLib::NodeType;

namespace {

// Used only for its side effect: a failed ASSERT leaves this helper, not the test that called it,
// which would then go on to its next statement. The file is flushed and closed when the local
// QFile is destroyed, so its contents are complete for another reader once the helper returns.
void WriteFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The values of the number nodes, in the order the elements are written.
void CollectValues(const ASTNode *node, QStringList &values) {
    // The default case descends into both sides without asking whether they exist, so an absent
    // child ends here and adds nothing.
    if (node == nullptr)
        return;
    char hex[64];
    // The left and right members of a node hold different things by type: a number, a symbol, a
    // text or another node. This switch must therefore know which side is a child before following
    // it; a new node type that keeps something else there needs its own case, or the default would
    // treat that value as a node pointer.
    switch (node->type) {
    case NT::Number:
    case NT::DegreeNumber:
        // Hexadecimal notation writes a double without rounding, and the script reads it back with
        // float.fromhex. A decimal text here would bring in a second conversion, and a mismatch
        // could no longer be pinned on the saved "Value".
        std::snprintf(hex, sizeof hex, "%a", node->left.number);
        values << QString::fromLatin1(hex);
        return;
    case NT::Reference:
        // With a symbol the right side is a node, such as a unit. Without one it holds the text of
        // the unresolved name, which must not be walked as a tree.
        if (node->left.sym != nullptr)
            CollectValues(node->right.node, values);
        return;
    case NT::Unit:
    case NT::BuiltInCall:
    case NT::UserCall:
    case NT::UserFunctionDeclaration:
    case NT::TransformCall:
    case NT::Assignment:
    case NT::RejectedAssignment:
        // In these types the child hangs on the right, and the left side is not walked. For "y =
        // smooth(5, [A])" the walk goes from the assignment to the call, then to its argument
        // list, where the default case visits 5 before [A].
        CollectValues(node->right.node, values);
        return;
    case NT::AbsoluteValue:
    case NT::UnaryPlus:
    case NT::UnaryMinus:
    case NT::Quantity:
        CollectValues(node->left.node, values);
        return;
    case NT::ExpressionString:
    case NT::Infinity:
    case NT::DataGroup:
    case NT::EmptyParameter:
    case NT::MissingReference:
        return;
    default:
        CollectValues(node->left.node, values);
        CollectValues(node->right.node, values);
        return;
    }
}

// Every rule of the element that a reader elsewhere relies on, checked by xml.etree: scopes and
// their order, versions, counts with empty slots, index gaps, flags, braced UUIDs, validities
// only on rejected assignments, the attributes and children each node type has, every "Value"
// equal to the double in memory, and a second save identical to the first once canonicalized.
const char *const kCheckScript = R"(
import sys, uuid, xml.etree.ElementTree as ET
first, second, count, indices, hexes = sys.argv[1:6]
calc = ET.parse(first).getroot().find('CalculationManager')
again = ET.parse(second).getroot().find('CalculationManager')
errors = []
def err(message): errors.append(message)
containers = calc.findall('Container')
scopes = [c.get('Scope') for c in containers]
if scopes not in (['2', '1'], ['2', '1', '0']): err('scopes %r' % scopes)
for c in containers:
    if set(c.keys()) != {'Scope', 'Count', 'RulesVersion'} or c.get('RulesVersion') != '1.1':
        err('container %r' % c.attrib)
user = [c for c in containers if c.get('Scope') == '1'][0]
if user.get('Count') != count: err('count %s' % user.get('Count'))
if ','.join(e.get('Index') for e in user.findall('Expression')) != indices:
    err('indices %r' % [e.get('Index') for e in user.findall('Expression')])
extra = {1: {'Value', 'String'}, 2: {'Value', 'String'}, 3: {'Name', 'EUID'}, 4: {'BaseUnit'},
         21: {'SymLangID', 'FuncType', 'Name'}, 22: {'Name'}, 23: {'Name'}, 24: {'FuncType', 'Name', 'SymLangID'},
         25: {'ArgSep'}, 27: {'Name', 'EUID'}, 29: {'String', 'ErrCol', 'ErrLen'}, 30: {'Name', 'EUID'},
         36: {'Value', 'String'}, 37: {'DataGroup', 'DataGroupNumber'}}
required = {1: {'Value', 'String'}, 2: {'Value', 'String'}, 21: {'SymLangID', 'FuncType', 'Name'},
            24: {'FuncType', 'Name', 'SymLangID'}, 27: {'Name', 'EUID'}, 29: {'String', 'ErrCol', 'ErrLen'},
            36: {'Value', 'String'}, 37: {'DataGroup', 'DataGroupNumber'}}
kids = {1: (0, 0), 2: (0, 0), 3: (0, 1), 4: (0, 1), 10: (1, 1), 11: (1, 1), 12: (1, 1), 28: (1, 1),
        21: (1, 1), 22: (1, 1), 23: (1, 1), 24: (1, 1), 27: (1, 1), 29: (0, 0), 30: (1, 1),
        31: (1, 2), 36: (0, 0), 37: (0, 0), 38: (0, 0), 25: (1, 2)}
seen = set()
for e in calc.iter('Expression'):
    for flag in ('UsesDeg', 'UsesDC', 'UsesTM'):
        if e.get(flag) not in ('TRUE', 'FALSE'): err('flag %s %r' % (flag, e.get(flag)))
    if 'EUID' in e.keys():
        text = e.get('EUID')
        if not (text.startswith('{') and text.endswith('}')) or uuid.UUID(text).int == 0: err('EUID ' + text)
    root = e.find('ASTNode')
    rejected = root is not None and root.get('Type') == '30'
    if ('ExpValidity' in e.keys()) != rejected: err('validity on %r' % e.attrib)
    if 'UnknownChar' in e.keys() and (e.get('ExpValidity') != '32' or len(e.get('UnknownChar')) != 1):
        err('unknown char %r' % e.attrib)
    for n in e.iter('ASTNode'):
        t = int(n.get('Type'))
        seen.add(t)
        spacing = n.get('WSCount').split(',')
        if len(spacing) != (4 if t in (23, 34) else 3) or not all(0 <= int(s) < 256 for s in spacing):
            err('spacing %d %r' % (t, n.get('WSCount')))
        keys = set(n.keys()) - {'Type', 'WSCount'}
        if keys - extra.get(t, set()) or required.get(t, set()) - keys: err('attributes %d %r' % (t, n.attrib))
        if t == 21: int(n.get('SymLangID'), 16)
        if t == 24: int(n.get('SymLangID'), 10)
        if t in (3, 27, 30) and 'EUID' in keys: uuid.UUID(n.get('EUID'))
        if t == 25 and 'ArgSep' in keys and len(n.get('ArgSep')) != 1: err('separator')
        low, high = kids.get(t, (0, 2))
        if not low <= len(n.findall('ASTNode')) <= high: err('children of %d' % t)
missing = {1, 2, 3, 5, 7, 12, 21, 24, 25, 27, 29, 30, 31} - seen
if missing: err('node types never written: %r' % sorted(missing))
values = [n.get('Value') for n in calc.iter('ASTNode') if n.get('Type') in ('1', '2')]
expected = open(hexes).read().split()
if len(values) != len(expected): err('%d values for %d' % (len(values), len(expected)))
for v, h in zip(values, expected):
    if float(v) != float.fromhex(h): err('value %s is not %s' % (v, h))
if ET.canonicalize(ET.tostring(calc)) != ET.canonicalize(ET.tostring(again)): err('second save differs')
print('\n'.join(errors) or 'ok')
)";

// A sheet with each kind of node, saved with the repository, opened, saved and opened again: the
// element reads in Python as it should, and nothing of any calculation changes on the way.
TEST_F(CalcDocumentTest, SavedCalculationsReadInPythonAndRoundTrip) {
    // The column has to exist before the loop commits the lines that refer to [A].
    Column(QStringLiteral("A"));
    const char *const lines[] = {
        "b = a*2 + 1",                             // 0: reads a, defined only by the next line
        "a = 3",                                   // 1
        "p = -[A]*0.12345678901234567 + 1e-300",   // 2
        "y = smooth(5, [A])",                      // 3
        "k = 2 ≢ 3",                               // 4: a rejected assignment, validity 32
        "d = sin(30°) - |-2|",                     // 5: dropped below, leaving a gap
        "{g(x)} = if x > 1 then -x; else 3;",      // 6
        "r = {0 .. 10; 5}",                        // 7
        "s = max(1, 2, 3)*cos(45°)",               // 8
    };
    // Committing in array order is what ties the numbers beside the lines to the slots read below,
    // for example slot 4 for the rejected line. A negative result from Commit stops the test at
    // the line that caused it.
    for (const char *line : lines)
        ASSERT_GE(Commit(QString::fromUtf8(line)), 0) << line;
    EXPECT_EQ(User()->GetScopedExpression(4)->GetExpressionValidity(), ExpressionValidity::UnrecognisedCharacter);

    // The file the next opening reads lacks slot 5: it comes back as a slot without expression.
    QDomDocument first = SaveDocument();
    // The user scope is the second Container, after the one with Scope 2; the script checks that
    // same order on the saved file. Should the order of saving change, this lookup would remove an
    // element from the wrong scope.
    QDomElement user = Calculations(first).firstChildElement(QStringLiteral("Container")).nextSiblingElement();
    for (QDomElement e = user.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        if (e.attribute(QStringLiteral("Index")) == QLatin1String("5")) {
            // Once removed, the element has no siblings left to step to, so the search stops here.
            // The other elements keep their Index values, which is what leaves a gap at 5 rather
            // than moving 6 to 8 down.
            user.removeChild(e);
            break;
        }
    OpenDocument(first);
    // Slot 8 must still exist although only eight elements remain, so slots are placed by Index
    // and not by counting elements. It also guards the fixed indices used below.
    ASSERT_GE(User()->NumExpressions(), 9);
    EXPECT_EQ(User()->GetScopedExpression(5)->GetExpression(), nullptr);
    // Taken after the first opening, so that the gap at slot 5 is part of the state that the
    // second opening must reproduce.
    const QStringList opened = Describe(User());

    // b waited for a and was prepared after it: valid, its value known, its source bound to it.
    ZCalcScopedExpression *b = User()->GetScopedExpression(0);
    EXPECT_EQ(b->GetExpressionValidity(), ExpressionValidity::Valid);
    // With a = 3 from slot 1, a*2 + 1 gives 7. The right value shows that b was evaluated with a
    // known, even though b stands first in the file.
    EXPECT_EQ(b->GetExpressionValue(), 7.0);
    ZData::IDataSource *source = mRepository->GetDataSource(b->GetDataSourceID());
    ASSERT_NE(source, nullptr);
    auto *calculation = dynamic_cast<ZData::ICommonCalculationSource *>(source);
    ASSERT_NE(calculation, nullptr);
    // The cast turns b into the interface type the data source returns, so both pointers refer to
    // the same base part of the object. The check is for identity: the source must point at the
    // expression now in the sheet, not at an equal one.
    EXPECT_EQ(calculation->GetCalculationExpression(), static_cast<ZCalculationSupport::ICalculationExpression *>(b));
    EXPECT_EQ(User()->GetScopedExpression(4)->GetExpressionValidity(), ExpressionValidity::UnrecognisedCharacter);
    EXPECT_EQ(User()->GetScopedExpression(4)->GetUnrecognizedCharacter(), QChar(0x2262));
    // The literal has 17 significant digits, the number needed to tell any two doubles apart.
    // Saving with fewer digits could bring back a neighbouring double, which the exact hexadecimal
    // text would reveal.
    QStringList pValues;
    CollectValues(User()->GetScopedExpression(2)->GetRootNode(), pValues);
    char exact[64];
    std::snprintf(exact, sizeof exact, "%a", 0.12345678901234567);
    EXPECT_TRUE(pValues.contains(QString::fromLatin1(exact))) << pValues.join(' ').toStdString();

    QStringList values;
    // Constants come before the user scope because the script pairs these values with the file's
    // "Value" attributes by position, and the file lists the containers in that order. Swapping
    // the two would compare unrelated numbers.
    for (ZCalcScopeContainer *container : {Container(ScopeType::Constants), User()})
        for (int i = 0; i < container->NumExpressions(); ++i)
            CollectValues(container->GetScopedExpression(i)->GetRootNode(), values);

    // The second document is saved from the very trees whose values were just collected, so its
    // numbers can be compared with them. It is then opened and saved once more as the third; those
    // two must agree, while the first differs from them by design because of the element taken out
    // after it was saved.
    QDomDocument second = SaveDocument();
    OpenDocument(second);
    EXPECT_EQ(Describe(User()), opened);
    QDomDocument third = SaveDocument();

    // The folder is deleted with this object, so it must outlive the Python run that reads the
    // three files.
    QTemporaryDir folder;
    const QString secondPath = folder.filePath(QStringLiteral("second.xml"));
    const QString thirdPath = folder.filePath(QStringLiteral("third.xml"));
    const QString hexPath = folder.filePath(QStringLiteral("values.txt"));
    WriteFile(secondPath, second.toByteArray());
    WriteFile(thirdPath, third.toByteArray());
    WriteFile(hexPath, values.join(QLatin1Char('\n')).toLatin1());
    // Lists only the filled slots, while the count passed beside it includes the empty one. For
    // nine slots that is a count of 9 with indices 0,1,2,3,4,6,7,8, so the script can tell a kept
    // gap from renumbered slots.
    QStringList indices;
    for (int i = 0; i < User()->NumExpressions(); ++i)
        if (User()->GetScopedExpression(i)->GetExpression() != nullptr)
            indices << QString::number(i);
    QByteArray out;
    // The arguments follow the order in which the script unpacks sys.argv. What it calls first and
    // second are the second and third documents here.
    ASSERT_TRUE(RunPython(QString::fromUtf8(kCheckScript), &out,
                          {secondPath, thirdPath, QString::number(User()->NumExpressions()),
                           indices.join(QLatin1Char(',')), hexPath}))
        << out.constData();
    // The script collects its complaints and prints them without setting an exit status, so a
    // completed run alone proves nothing. Its output is the verdict: "ok", or one line for each
    // rule broken.
    EXPECT_EQ(out.trimmed(), "ok") << out.constData();
}

// Documents Python writes for the edge cases of the element open as stated.
TEST_F(CalcDocumentTest, DocumentsPythonWritesOpenAsStated) {
    // The column's identifier goes to the script, which writes it as the EUID of the [A]
    // references so that they can be matched to this column.
    const ExperimentUID a = Column(QStringLiteral("A"));
    // Run 2, named as the user named it.
    ZDataParameterManager *runs = ZDataParameterManager::Instance();
    ASSERT_NE(runs, nullptr);
    // The parameter set is created before its values are stored. Number 2 is what the document's
    // DataGroupNumber="2" refers to, and the name "Run #2" must then turn up in the text of the
    // reference to [Voltage].
    const ExperimentUID run = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    runs->CreateRunParameterSet(run);
    QVariant number(2u), name(QStringLiteral("Run #2"));
    runs->_SetRunParameterValue(run, ZData::DataParameter::RunNumber, number, true);
    runs->_SetRunParameterValue(run, ZData::DataParameter::RunName, name, true);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("calc.xml"));
    // Each slot from 5 on carries one case: a decimal comma, even smoothing spans, a reference to
    // an unknown column, a rejected assignment, a unit with a DataSetID attribute, and an index
    // used twice. The user container has no RulesVersion, and two further containers have the
    // scopes 5 and 7.
    const QString script = QStringLiteral(R"(
import sys, uuid, xml.etree.ElementTree as ET
path, a = sys.argv[1:3]
calc = ET.Element('CalculationManager')
user = ET.SubElement(calc, 'Container', Scope='1', Count='12')  # no RulesVersion: a 1.0 file
def expr(index, dc='FALSE', **attrs):
    return ET.SubElement(user, 'Expression', Index=str(index), UsesDeg='FALSE', UsesDC=dc, UsesTM='FALSE', **attrs)
def node(parent, t, **attrs):
    # The blanks of "x = 1": one before "=", one before the right-hand side.
    first = parent.tag == 'ASTNode' and parent.get('Type') == '27'
    return ET.SubElement(parent, 'ASTNode', Type=str(t), WSCount='0,1,0' if t == 27 else ('1,0,0' if first else '0,0,0'),
                         **attrs)
def assign(e, name):
    return node(e, 27, Name=name)
n = assign(expr(5, 'TRUE'), 'n'); node(n, 1, Value='2.5', String='2,5')
for index, name, span in [(6, 's', '4'), (7, 't', '10')]:
    call = node(assign(expr(index), name), 21, FuncType='49', Name='smooth', SymLangID='409')
    args = node(call, 25); node(args, 1, Value=span, String=span); node(args, 3, Name='[A]', EUID=a)
ref = node(assign(expr(8), 'v'), 3, Name='[Voltage]', EUID='{%s}' % uuid.uuid4())
unit = node(ref, 4, BaseUnit='1280'); node(unit, 37, DataGroup='1', DataGroupNumber='2')
k = node(expr(9, ExpValidity='32', UnknownChar='\u2262'), 30, Name='k')
node(k, 29, String='k = 2\u22623', ErrCol='5', ErrLen='2')
ref = node(assign(expr(10), 'w'), 3, Name='[A]', EUID=a); node(ref, 4, BaseUnit='1280', DataSetID='1')
x = assign(expr(11), 'x'); node(x, 1, Value='1', String='1')
x = assign(expr(11), 'x'); node(x, 1, Value='2', String='2')
ET.SubElement(calc, 'Container', Scope='5', RulesVersion='1.1')
ET.SubElement(calc, 'Container', Scope='7')
ET.ElementTree(calc).write(path, encoding='utf-8')
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {path, a.ToString()})) << out.constData();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDomDocument document;
    ASSERT_TRUE(document.setContent(file.readAll()));
    QDomElement element = document.documentElement();
    manager->Open(element);

    // The count agrees with both Count="12" and the highest index written, 11. It is asserted
    // because the checks below index up to slot 11.
    ASSERT_EQ(User()->NumExpressions(), 12);
    // The document starts at index 5, so the slots before it must be present but empty.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(User()->GetScopedExpression(i)->GetExpression(), nullptr) << i;
    ZCalcScopedExpression *n = User()->GetScopedExpression(5);
    // The number was written as String="2,5" with UsesDC="TRUE". It reads back with a point and
    // the flag cleared, so text and flag change together while the value stays 2.5.
    EXPECT_EQ(n->GetExpressionString(0u), QStringLiteral("n = 2.5"));
    EXPECT_FALSE(n->GetConfigInfo()->usesDecimalComma);
    EXPECT_EQ(n->GetExpressionValue(), 2.5);
    // Walks from the assignment to the call on its right, to the argument list on the right of
    // that, and to the first argument on the left. It checks no pointer on the way, so it fits
    // only slots 6 and 7, which have this shape.
    const auto span = [this](int i) { return User()->GetScopedExpression(i)->GetRootNode()->right.node->right.node->left.node; };
    // The even spans 4 and 10 come back as the next odd numbers, 5 and 11. Both the number and its
    // text are checked, since changing only one would make the formula show something other than
    // what it computes.
    EXPECT_EQ(span(6)->left.number, 5.0);
    EXPECT_STREQ(span(6)->right.text, "5");
    EXPECT_EQ(span(7)->left.number, 11.0);
    EXPECT_STREQ(span(7)->right.text, "11");
    const ASTNode *voltage = User()->GetScopedExpression(8)->GetRootNode()->right.node;
    // The text on the right may be read only when there is no symbol, so this has to be an ASSERT.
    // The reference was given a random EUID that belongs to no column, and its text is put
    // together from the name, the unit and the run's name set above.
    ASSERT_EQ(voltage->left.sym, nullptr);
    EXPECT_STREQ(voltage->right.text, "[Voltage (metres), Run #2]");
    EXPECT_NE(User()->GetScopedExpression(8)->GetExpressionValidity(), ExpressionValidity::Valid);
    ZCalcScopedExpression *k = User()->GetScopedExpression(9);
    EXPECT_EQ(k->GetExpressionValidity(), ExpressionValidity::UnrecognisedCharacter);
    EXPECT_EQ(k->GetUnrecognizedCharacter(), QChar(0x2262));
    // The unit was written without a child, with DataSetID="1" as an attribute. After opening,
    // that information is a child node of type 37 with the values 1:1, the same shape that slot 8
    // uses in the document.
    EXPECT_EQ(DumpTree(User()->GetScopedExpression(10)->GetRootNode()->right.node->right.node),
              "4[0,0,0,0]{1280}(37[0,0,0,0]{1:1})");
    // Two elements carry Index 11, with the values 1 and 2. The later one replaces the earlier,
    // and the count of 12 above shows that no extra slot was made for it.
    EXPECT_EQ(User()->GetScopedExpression(11)->GetExpressionString(0u), QStringLiteral("x = 2"));
    // No document reaches the sandbox.
    EXPECT_EQ(manager->GetSandboxContainer(), nullptr);
}

// Damaged and hostile documents, each opened in a child process of its own: the child checks
// its own bounds; here only that it ran and passed. (Nesting stops at 3,000 levels and the
// repeated index at 100,000 elements: Qt's DOM reader itself recurses per level and takes most of
// the time, and the document refuses nesting past 256 before any DOM is built.)
using CalcHostileDocumentTest = CalcDocumentTest;

// The alias gives these tests a suite name of their own while keeping the fixture, and the child's
// filter below depends on that name. A process for each document keeps a crash from ending the
// remaining cases and gives each one its own memory peak.
TEST_F(CalcHostileDocumentTest, HostileDocumentsOpenWithinBounds) {
    QTemporaryDir folder;
    // Each file strains one thing: depth, a huge index, many elements for one slot, unusable node
    // types, a list of a million commas, a ten-million-character name, and malformed identifiers.
    // Apart from the huge index, only slots 0 and 1 are used, which is why the child can demand at
    // most two expressions for every file.
    const QString script = QStringLiteral(R"(
import sys, os
folder = sys.argv[1]
def write(name, body):
    with open(os.path.join(folder, name + '.xml'), 'w', encoding='utf-8') as f:
        f.write('<CalculationManager><Container Scope="1" RulesVersion="1.1">' + body + '</Container></CalculationManager>')
flags = 'UsesDeg="FALSE" UsesDC="FALSE" UsesTM="FALSE"'
write('deep', '<Expression Index="0" %s><ASTNode Type="27" Name="d">' % flags + '<ASTNode Type="12">' * 3000
      + '<ASTNode Type="1" Value="1" String="1"/>' + '</ASTNode>' * 3000 + '</ASTNode></Expression>')
write('index', '<Expression Index="2000000000" %s><ASTNode Type="1" Value="1" String="1"/></Expression>' % flags)
write('many', '<Expression Index="0" EUID="{11111111-2222-3333-4444-555555555555}"/>' * 100000)
write('types', '<Expression Index="0" %s><ASTNode Type="5"><ASTNode Type="0"/><ASTNode Type="39"/></ASTNode></Expression>'
      '<Expression Index="1" %s><ASTNode Type="x" WSCount="1,2"/></Expression>' % (flags, flags))
write('wscount', '<Expression Index="0" %s><ASTNode Type="1" Value="1" String="1" WSCount="%s"/></Expression>'
      % (flags, ',' * 1000000))
write('name', '<Expression Index="0" %s><ASTNode Type="27" Name="%s"><ASTNode Type="1" Value="1" String="1"/>'
      '</ASTNode></Expression>' % (flags, 'n' * 10000000))
write('euid', '<Expression Index="0" EUID="{zz-%s" ExpValidity="99999" %s><ASTNode Type="30" Name="[q]" EUID="%s">'
      '<ASTNode Type="29" String="q = 1" ErrCol="-7" ErrLen="9999"/></ASTNode></Expression>'
      '<Expression Index="1" %s><ASTNode Type="25" ArgSep="\u4e2d\u4e2d"/></Expression>'
      % ('9' * 100000, flags, '{' * 1000, flags))
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {folder.path()})) << out.constData();
    for (const char *name : {"deep", "index", "many", "types", "wscount", "name", "euid"}) {
        SCOPED_TRACE(name);
        QProcess child;
        // The environment set on a QProcess replaces the inherited one, so it starts as a copy of
        // the system's. The child thus keeps the search paths and settings this process runs with.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PRISM_CALC_HOSTILE"), folder.filePath(QString::fromLatin1(name) + ".xml"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // On Linux this path leads to the running executable, so the child is the same test binary
        // wherever it was built. The filter alone would not be enough, because a test with the
        // DISABLED_ prefix is skipped unless the first option is given too.
        child.start(QStringLiteral("/proc/self/exe"),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=CalcHostileDocumentTest.DISABLED_OpensOneHostileDocument")});
        // Four minutes is well above the 60 seconds of processor time the child allows itself,
        // because starting up and building the DOM come on top. If the wait fails, the test stops,
        // and destroying the QProcess kills the child.
        ASSERT_TRUE(child.waitForFinished(240000));
        const QByteArray log = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << log.constData();
        // A filter that matches nothing can also end with exit code 0. Looking for one passed test
        // catches a renamed test that would otherwise leave this loop checking nothing.
        EXPECT_TRUE(log.contains("[  PASSED  ] 1 test")) << log.constData();
    }
}

// Run only by the test above, in a child: opens the document the environment names over a
// repository with a column, and checks time, memory and that nothing but the user scope changed.
TEST_F(CalcHostileDocumentTest, DISABLED_OpensOneHostileDocument) {
    const QString path = qEnvironmentVariable("PRISM_CALC_HOSTILE");
    ASSERT_FALSE(path.isEmpty());
    Column(QStringLiteral("A"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDomDocument document;
    QElapsedTimer reading;
    // Building the DOM is timed only for the log; the limits below begin after it, so they apply
    // to the calculator's work alone.
    reading.start();
    ASSERT_TRUE(document.setContent(file.readAll()));
    std::printf("read in %lld ms\n", static_cast<long long>(reading.elapsed()));
    // The qualified name selects the version of SaveDocument that belongs to
    // StartedRepositoryTest. The bytes are kept from before the opening and compared at the end,
    // so any change to what it saves shows up.
    const QByteArray repositoryBefore = StartedRepositoryTest::SaveDocument().toByteArray();
    // Saves the constants into a fresh document on each call, so the texts from before and after
    // the opening can be compared directly.
    const auto constants = [this] {
        QDomDocument saved;
        QDomElement element = saved.createElement(QStringLiteral("Container"));
        saved.appendChild(element);
        Container(ScopeType::Constants)->Save(element);
        return saved.toByteArray();
    };
    const QByteArray constantsBefore = constants();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is the highest resident size the process has reached, in kilobytes on Linux, and
    // it does not fall again. Reading it after the DOM is built leaves that cost out, and the
    // difference later shows only growth beyond this peak. The limit of 1024 * 1024 kB is 1 GiB.
    const long peakBefore = usage.ru_maxrss;
    const double begin = ThreadCpuMilliseconds();  // not the wall clock, which a loaded machine stretches
    QDomElement element = document.documentElement();
    manager->Open(element);
    QDomDocument saved;
    QDomElement again = saved.createElement(QStringLiteral("CalculationManager"));
    saved.appendChild(again);
    // Saving falls inside the timed interval as well, so a document that opens quickly but leaves
    // something slow to write would also exceed the limit.
    manager->Save(again);
    const double spent = ThreadCpuMilliseconds() - begin;
    std::printf("opened and saved in %.0f ms of processor time\n", spent);
    EXPECT_LT(spent, 60000);
    getrusage(RUSAGE_SELF, &usage);
    // The address-space limit the sanitizers cannot run under, as a bound on what opening took.
    EXPECT_LT(usage.ru_maxrss - peakBefore, 1024L * 1024L) << "kB";
    // The files name slots 0 and 1 at most, apart from the one asking for index 2000000000. That
    // index must not make the sheet grow to reach it.
    EXPECT_LE(User()->NumExpressions(), 2);
    EXPECT_EQ(StartedRepositoryTest::SaveDocument().toByteArray(), repositoryBefore);
    EXPECT_EQ(constants(), constantsBefore);
}

} // namespace

namespace {

// Bit 0x2000 (a two-point derivative) tells the sheet's calculation it is not lossy, while the
// hidden calculation made for the same call answers that it cannot say: as written and after the
// document is opened again.
TEST_F(CalcDocumentTest, TwoPointDerivativeIsNotLossyForTheSheetOnly) {
    Column(QStringLiteral("A"));
    Column(QStringLiteral("t"));
    Column(QStringLiteral("B"));
    // The exact slots are asserted because the loop reads z from slot 0 and y from slot 1 in both
    // passes.
    ASSERT_EQ(Commit(QStringLiteral("z = derivative(2, [A], [t])")), 0);
    ASSERT_EQ(Commit(QStringLiteral("y = derivative(2, [A], [t]) + [B]")), 1);
    // The first pass sees the expressions as committed, the second as reopened from a saved
    // document. Expressions are looked up anew in each pass, so no pointer is carried across the
    // OpenDocument at the end of the body.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ZCalcScopedExpression *z = User()->GetScopedExpression(0);
        ASSERT_NE(z->GetExpression(), nullptr);
        const quint64 flags = z->GetExpression()->GetResultInfo().behaviourFlags;
        EXPECT_NE(flags & 0x2000, 0u);
        // The mask covers the three bits 0x10000, 0x20000 and 0x40000, and all of them must be
        // clear.
        EXPECT_EQ(flags & 0x70000, 0u);
        // Starts as true so that the false expected below can only have been written by the call.
        // The return value says whether there was an answer, and lossy holds the answer itself.
        bool lossy = true;
        unsigned long before = 0, after = 0;
        EXPECT_TRUE(z->IsLossyCalculation(lossy, before, after));
        EXPECT_FALSE(lossy);

        ZCalcExpression *y = User()->GetScopedExpression(1)->GetExpression();
        ASSERT_NE(y, nullptr);
        // In y the derivative is only one part of a sum, and it is held as a separate internal
        // expression. Exactly one is expected, and the assertion guards the access to index 0.
        ASSERT_EQ(y->NumInternalExpressions(), 1);
        ZCalcInternalExpression *hidden = y->GetInternalExpression(0);
        bool irregular = false, twoPoint = false;
        hidden->MayHaveIrregularInterval(irregular, twoPoint);
        EXPECT_TRUE(twoPoint); // the same bit
        // Set again because the call on z left it false. Only then does finding it still true show
        // that the hidden calculation, which returns false, did not touch it.
        lossy = true;
        EXPECT_FALSE(hidden->IsLossyCalculation(lossy, before, after));
        EXPECT_TRUE(lossy); // left alone
        OpenDocument(SaveDocument());
    }
}

} // namespace
