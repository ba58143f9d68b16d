/*
 * Turns formula texts into MathML and checks the result, first against expected fragments and then
 * with Python's own XML reader. MathSheet takes a text through parser, validator and
 * ZCalcStringGenerator, in that order. CheckInPython writes many such texts to one file and runs
 * the kCheck script over them. The fragment tests pin down layout and subscripts, while the last
 * test feeds a fixed corpus and generated expressions to the reader.
 */
#include "ParserFixture.h"

#include "base/PythonRunner.h"
#include "calculator/language/ZCalcStringGenerator.h"
#include "calculator/language/ZCalcValidator.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>

using namespace ZCalcParserLib;

namespace {

// Parses and validates a text as a calculation would be, and writes its MathML.
struct MathSheet : ParserSetup {
    // Gives an empty string when the parser stages no expression or one without a root, so callers
    // must expect that. The flags choose the wrapping and are independent of each other.
    QString MathML(const char *text, bool fullMath = false, bool tableRow = false, bool appendValue = false) {
        Parse(text);
        ZCalcExpression *staged = parser.GetStagedExpression();
        if (staged == nullptr || staged->GetRoot() == nullptr)
            return QString();
        // Validation comes before GetResultInfo, so the result handed to the generator is the one
        // read after validating.
        ZCalcValidator validator;
        staged->ValidateExpression(validator, nullptr, true);
        ExpressionResultInfo result = staged->GetResultInfo();
        // The generator gets the address of the local result, which is therefore declared first
        // and outlives it.
        ZCalcStringGenerator generator(staged->GetConfiguration(), staged->GetRoot(), &result, false, false, false,
                                       false, false);
        QString out;
        // The generator takes the flags in another order than this method does: table row, append
        // value, full math. All three are bool, so a swap would compile silently.
        generator.GenerateMMLString(out, ExperimentUID(), tableRow, appendValue, fullMath, nullptr);
        return out;
    }
};

// Python's own readers judge every text: the named entities must be HTML5's, the rest XML, and
// only the elements of our vocabulary may appear.
const char *const kCheck = R"(
import sys, re, html.entities, xml.etree.ElementTree as ET
allowed = {'math','mrow','mo','mn','mi','mstyle','mfrac','msup','msub','msqrt','mpadded','mfenced','mtr','mtd'}
bad = 0
for n, text in enumerate(open(sys.argv[1], encoding='utf-8').read().split('\n\x1e\n')):
    if not text: continue
    def entity(m):
        name = m.group(1)
        if name in ('amp', 'lt', 'gt', 'quot', 'apos'): return m.group(0)
        if name + ';' not in html.entities.html5: raise ValueError('unknown entity ' + name)
        return html.entities.html5[name + ';']
    try:
        root = ET.fromstring(re.sub(r'&([A-Za-z][A-Za-z0-9]*);', entity, text))
        tags = {e.tag for e in root.iter()}
        if not tags <= allowed: raise ValueError('elements ' + str(tags - allowed))
        if 'xmlns:mml' in text and ('xmlns:mml="http://www.w3.org/1998/Math/MathML"' not in text
            or 'xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math"' not in text):
            raise ValueError('namespaces')
    except Exception as e:
        bad += 1
        print(n, e, text[:300])
print('bad', bad)
)";

// The separator must be the one kCheck splits on. The script skips empty texts, so an expression
// that produced nothing does not fail here. An ASSERT leaves only this function, not the calling
// test.
void CheckInPython(const QStringList &texts) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("mathml.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(texts.join(QStringLiteral("\n\x1e\n")).toUtf8());
    // Closing flushes the buffered text, so that Python finds the whole file on disk.
    file.close();
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromUtf8(kCheck), &out, {path})) << out.toStdString();
    // The script's last line is its count of bad texts. The space in "bad 0" matters: "bad 10"
    // does not end with it.
    EXPECT_TRUE(out.trimmed().endsWith("bad 0")) << out.toStdString();
}

} // namespace

TEST(CalcMathML, LayoutOfNodes) {
    MathSheet sheet;
    struct Case {
        const char *text;
        const char *contains;
    };
    // The cases look for fragments, not whole texts, so layout around them may change. A product
    // of a number and a name drops the star, while a*b keeps it. Quoted names keep their quotes
    // and have < and & escaped.
    const Case cases[] = {
        {"y = a/b", "<mfrac><mrow>"},
        {"y = 2*x", "<mn>2</mn><mstyle color=\"white\"><mi>x</mi>"},
        {"y = a*b", "<mo>*</mo>"},
        {"y = a<=b", "<mo>&le;</mo>"},
        {"y = -(a+b)", "<mfenced open=\"(\" close=\")\" separators=\"\">"},
        {"y = sqrt(x)", "<msqrt>"},
        {"y = x^2", "<msup><mrow>"},
        {"y = \"a<b\" + 1", "<mi>\"a&lt;b\"</mi>"},
        {"y = \"a&b\" + 1", "<mi>\"a&amp;b\"</mi>"},
        {"y = {0 .. 10; 2}", "<mfenced open=\"{\" close=\"}\" separators=\"\">"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QString mml = sheet.MathML(c.text);
        EXPECT_TRUE(mml.startsWith(QStringLiteral("<math><mstyle color=\"white\">"))) << mml.toStdString();
        EXPECT_TRUE(mml.endsWith(QStringLiteral("</mstyle></math>"))) << mml.toStdString();
        EXPECT_TRUE(mml.contains(QString::fromUtf8(c.contains))) << mml.toStdString();
    }
    // Full math declares both namespaces on the math element and leaves out the white colour that
    // the short form wraps around everything.
    const QString full = sheet.MathML("y = a/b", true);
    EXPECT_TRUE(full.startsWith(QStringLiteral("<math xmlns:mml=\"http://www.w3.org/1998/Math/MathML\" "
                                               "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\">")));
    EXPECT_FALSE(full.contains(QStringLiteral("white")));
    // A table row starts and ends with the row and cell tags in place of the short form's math
    // element.
    const QString row = sheet.MathML("y = a/b", false, true);
    EXPECT_TRUE(row.startsWith(QStringLiteral("<mtr><mtd columnalign='left'>"))) << row.toStdString();
    EXPECT_TRUE(row.endsWith(QStringLiteral("</mtd></mtr>"))) << row.toStdString();
}

TEST(CalcMathML, NamesWithSubscripts) {
    struct Case {
        const char *name, *structured;
    };
    // Subscripts nest to the right, so in a_b_c the c is a subscript of b. A doubled underscore
    // counts as one, and Unicode subscript digits become the plain number 12.
    const Case cases[] = {
        {"x_12", "<msub><mi>x</mi><mn>12</mn></msub>"}, // typed as subscript digits
        {"a_b_c", "<msub><mi>a</mi><msub><mi>b</mi><mi>c</mi></msub></msub>"},
        {"x\xE2\x82\x81\xE2\x82\x82", "<msub><mi>x</mi><mn>12</mn></msub>"},
        {"a__b", "<msub><mi>a</mi><mi>b</mi></msub>"},
    };
    MathSheet sheet;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString mml = sheet.MathML((std::string("y = ") + c.name + " + 1").c_str());
        EXPECT_TRUE(mml.contains(QString::fromUtf8(c.structured))) << mml.toStdString();
    }
    // A run of underscores shrinks to one, even at the end of the name. Before a Unicode subscript
    // digit the underscores go altogether, as that digit already marks the subscript.
    EXPECT_EQ(ZCalcStringGenerator::RemoveExtraneousUnderscores(QStringLiteral("a___b_")), QStringLiteral("a_b_"));
    EXPECT_EQ(ZCalcStringGenerator::RemoveExtraneousUnderscores(QString::fromUtf8("x__\xE2\x82\x81")),
              QString::fromUtf8("x\xE2\x82\x81"));
}

// A corpus over every kind of node, and 1,000 expressions Python makes up, all read by Python.
TEST(CalcMathML, WellFormedForPython) {
    MathSheet sheet;
    // Broken inputs such as "y = 3 + " belong here too, since their MathML must be well formed as
    // well. Some literals are split in two because a hex escape takes every hex digit that
    // follows: "\x01" directly before "b" would read as one longer escape.
    const char *const corpus[] = {
        "y = a + b - c", "y = a*b/c", "y = 2x", "y = -a", "y = +a", "y = abs(a)", "y = (a+b)^2",
        "y = a>b", "y = a<b", "y = a<>b", "y = a==b", "y = a>=b", "y = a<=b", "y = sqrt(a)",
        "y = integral(a, b)", "y = derivative(a, b, c)", "y = sin(a; b)", "y = max(a, , b)",
        "y = {0 .. 10; 2}", "y = x_12", "y = a__b_c", "y = \"a<b\"", "y = \"a&b\"*2", "y = \"q\"\"\"",
        "y = 3 + ", "k = 2\xC2\xA7" "3", "y = if a then b else c", "{f(u, v)} = u*v", "y = 1e300*1e300",
        "\"a<b>\" = 5", "y = \xE2\x88\x9E", "y = 5\xC2\xB0",
        // Characters XML forbids: in an unparsed text, in a quoted name, beside a lexical error.
        "\x01", "y = \"a\x01" "b\" + 1", "\"c\x1f\" = 2", "y = 2 \x08 3",
    };
    QStringList texts;
    for (const char *text : corpus) {
        // Each text is written in the short form, in full math, and as a table row with its value
        // appended. The generated expressions below do not ask for the value.
        texts << sheet.MathML(text) << sheet.MathML(text, true) << sheet.MathML(text, false, true, true);
    }
    QByteArray out;
    // The fixed seed makes the expressions repeatable. Below depth 3 only names and numbers are
    // chosen, which ends the recursion, and each function gets a fitting number of arguments.
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import random
random.seed(5)
names = ['a', 'b', 'x_12', 'a__b', 'z_1_2', '"a<b"', '"p&q"', '"r\\"s"', 'c\u2081\u2082', 'k_\u2083x']
funcs = ['sqrt', 'sin', 'abs', 'ln', 'integral', 'derivative', 'max']
def expr(d):
    r = random.random()
    if d > 3 or r < 0.3:
        return random.choice(names + [str(random.randint(0, 99)), '%.3g' % random.uniform(0, 9)])
    if r < 0.7:
        return expr(d + 1) + random.choice([' + ', ' - ', '*', '/', '^', ' < ', ' >= ', ' <= ', ' <> ']) + expr(d + 1)
    if r < 0.8:
        return '(' + expr(d + 1) + ')'
    if r < 0.9:
        return '-' + expr(d + 1)
    f = random.choice(funcs)
    n = 3 if f == 'derivative' else 2 if f in ('integral', 'max') else 1
    return f + '(' + ', '.join(expr(d + 1) for _ in range(n)) + ')'
for i in range(1000):
    print('y = ' + expr(0))
)"),
                          &out))
        << out.toStdString();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1000);
    int written = 0;
    for (const QByteArray &line : lines) {
        // The forms take turns by line number: 0 gives the short form, 1 full math, 2 a table row,
        // 3 the short form again.
        const QString mml = sheet.MathML(line.constData(), written % 3 == 1, written % 3 == 2);
        if (!mml.isEmpty())
            texts << mml;
        // Counts lines, not kept texts, so an empty result does not disturb the turns.
        ++written;
    }
    // The 36 corpus texts give 108 entries, so at least 893 of the 1000 generated expressions must
    // yield MathML. Without this, a generator returning nothing would pass the check below.
    EXPECT_GT(texts.size(), 1000);
    CheckInPython(texts);
}
