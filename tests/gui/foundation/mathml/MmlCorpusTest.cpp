/*
 * Feeds one set of formulas to two tree builders and requires the same tree from each. The engine
 * parses a text, its debug dump is reduced by Shape to type names and quoted texts, and the
 * embedded Python script predicts the same lines from its own parse. The formulas travel to the
 * script as a JSON array in a temporary file, and the predictions come back as a JSON array of
 * strings on its output. The two lists are matched by position, so both sides must yield exactly
 * one entry for each formula, in corpus order.
 */
#include "gui/foundation/mathml/MmlTestSupport.h"

#include "base/PythonRunner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <gtest/gtest.h>

using MmlTest::Dump;

namespace {

// The tree the engine should build, predicted by Python's own XML parser and a walk written from
// the tree-building rules: the document as a row, "math" as an unknown element, implicit rows,
// mfenced expanded to operators, table rows and cells wrapped, texts trimmed.
const char kPredict[] = R"(
import json, re, sys, xml.etree.ElementTree as ET
TYPES = dict(mi='MiNode', mn='MnNode', mfrac='MfracNode', mrow='MrowNode', msqrt='MsqrtNode',
    mroot='MrootNode', msup='MsupNode', msub='MsubNode', msubsup='MsubsupNode', mo='MoNode',
    mstyle='MstyleNode', mphantom='MphantomNode', mfenced='MfencedNode', mtable='MtableNode',
    mtr='MtrNode', mtd='MtdNode', mover='MoverNode', munder='MunderNode', munderover='MunderoverNode',
    merror='MerrorNode', mtext='MtextNode', mpadded='MpaddedNode', mspace='MspaceNode',
    malignmark='MalignMarkNode')
IMPLICIT = {'msqrt', 'mstyle', 'mphantom', 'mtd', 'merror', 'mpadded', 'mspace'}
ENTITIES = [('and', 0x2227), ('equiv', 0x2261), ('int', 0x222B), ('le', 0x2264), ('or', 0x2228),
    ('gt', 0x3E), ('lt', 0x3C), ('not', 0xAC), ('dd', 0x2146), ('GreaterEqual', 0x2265),
    ('NotEqual', 0x2260), ('Sqrt', 0x221A)]
PRELUDE = '<?xml version="1.0"?>\n<!DOCTYPE math [\n' + ''.join(
    '<!ENTITY %s "&#x%X;">\n' % e for e in ENTITIES) + ']>\n'

def trim(text):
    text = re.sub(r'^[^\S\xa0\u2009]+', '', text)
    text = re.sub(r'[^\S\xa0\u2009]+$', '', text)
    return '' if text in ('\u2061', '\u2062', '\u2063') else text

def dom_children(element):   # as a DOM parser lists them; white space alone makes no node
    out = []
    if element.text and not element.text.isspace():
        out.append(('text', element.text))
    for child in element:
        if child.tag in (ET.Comment, ET.ProcessingInstruction):
            out.append(('other', None))
        else:
            out.append(('element', child))
        if child.tail and not child.tail.isspace():
            out.append(('text', child.tail))
    return out

def mo(text):
    return ('MoNode', None, [('TextNode', trim(text), [])])

def build(kind, value):
    if kind == 'other':
        return None
    if kind == 'text':
        return ('TextNode', trim(value), [])
    tag = value.tag
    name = TYPES.get(tag, 'UnknownNode')
    items = dom_children(value)
    if tag in IMPLICIT:
        built = [b for b in (build(*i) for i in items) if b]
        if len(items) == 1:
            return (name, None, built)
        return (name, None, [('MrowNode', None, built)] if items else [])
    kids = []
    if tag == 'mfenced':
        separators = value.get('separators', ',')
        kids.append(mo(value.get('open', '(')))
    for i, item in enumerate(items):
        child = build(*item)
        if child is None:
            continue
        if tag == 'mtable' and child[0] != 'MtrNode':
            child = ('MtrNode', None, [child if child[0] == 'MtdNode' else ('MtdNode', None, [child])])
        elif tag == 'mtr' and child[0] != 'MtdNode':
            child = ('MtdNode', None, [child])
        kids.append(child)
        if tag == 'mfenced' and i + 1 < len(items) and separators:
            kids.append(mo(separators[i] if i < len(separators) else separators[-1]))
    if tag == 'mfenced':
        kids.append(mo(value.get('close', ')')))
    return (name, None, kids)

def lines(node, depth=0):
    name, text, kids = node
    out = ['  ' * depth + name + ('' if name != 'TextNode' else ' "%s"' % text)]
    for kid in kids:
        out += lines(kid, depth + 1)
    return out

result = []
for text in json.load(open(sys.argv[1], encoding='utf-8')):
    parser = ET.XMLParser(target=ET.TreeBuilder(insert_comments=True, insert_pis=True))
    root = ET.fromstring(PRELUDE + text, parser)
    result.append('\n'.join(lines(('MrowNode', None, [build('element', root)]))))
print(json.dumps(result))
)";

// The engine's dump cut to what the prediction holds: type names and texts, indented.
QString Shape(const QString &dump) {
    // The lazy middle part skips the geometry until the optional text group can match at the end
    // of the row. A row "  TextNode 1f ..., text="x"" yields two spaces, "TextNode" and "x"; a row
    // without a text leaves the third capture empty.
    static const QRegularExpression line(QStringLiteral(R"re(^( *)(\w+) .*?(?:, text="(.*)")?$)re"));
    QStringList out;
    // Dump ends each row with a newline. Without SkipEmptyParts the piece after the last one would
    // add an empty row that the script's joined lines do not have.
    for (const QString &row : dump.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = line.match(row);
        // A row that does not fit the pattern has empty captures and becomes an empty line, so a
        // changed debug format shows up as a mismatch and is not passed over.
        QString shaped = m.captured(1) + m.captured(2);
        // Quotes are written for a text node even when its text is empty, as the script's lines()
        // does. An invisible operator such as U+2062 therefore appears as TextNode "" on both
        // sides.
        if (m.captured(2) == QLatin1String("TextNode"))
            shaped += QStringLiteral(" \"%1\"").arg(m.captured(3));
        out << shaped;
    }
    return out.join(QLatin1Char('\n'));
}

}  // namespace

TEST(MmlCorpus, TreeMatchesAnIndependentWalk) {
    // Each text must be a single root element without an XML declaration or DOCTYPE, because the
    // script puts its own in front, and a named entity must be in ENTITIES or Python's parser
    // fails for the whole run. In the mfenced case with a comment, the comment keeps its place in
    // the script's count: a is item 0 and takes ";", b is item 1 and takes ",", c is item 3, past
    // the end of the separators, and repeats the last one. The row is [ a ; b , c , d and the
    // closing parenthesis.
    const char *const corpus[] = {
        "<math><mi>x</mi></math>",
        "<math display=\"block\"><mrow><mi>x</mi><mo>=</mo><mfrac><mrow><mo>-</mo><mi>b</mi><mo>&#xb1;</mo>"
        "<msqrt><msup><mi>b</mi><mn>2</mn></msup><mo>-</mo><mn>4</mn><mi>a</mi><mi>c</mi></msqrt></mrow>"
        "<mrow><mn>2</mn><mi>a</mi></mrow></mfrac></mrow></math>",
        "<mfenced separators=\";,\" open=\"[\"><mi>a</mi><mi>b</mi><!-- c --><mi>c</mi><mi>d</mi></mfenced>",
        "<mfenced separators=\"\"><mi>a</mi><mi>b</mi></mfenced>",
        "<mfenced/>",
        "<msqrt><mi>a</mi><mo>+</mo><mi>b</mi></msqrt>",
        "<mstyle mathcolor=\"red\">\n  <mi> x </mi>\n</mstyle>",
        "<mtable><mi>loose</mi><mtd><mn>1</mn></mtd><mtr><mn>2</mn><mtd><mn>3</mn></mtd></mtr></mtable>",
        "<mi>a<malignmark/>b</mi>",
        "<mrow>x<!-- split -->y<mi>&le;</mi>&Sqrt;</mrow>",
        "<mi>&#x2062;</mi>",
        "<mi>&#x2009;a&#xa0;</mi>",
        "<math><foo><bar>t</bar></foo><mphantom/><merror><mtext>bad</mtext><mi>x</mi></merror></math>",
        "<munderover><mo>&#x2211;</mo><mrow><mi>i</mi><mo>=</mo><mn>1</mn></mrow><mi>n</mi></munderover>",
        "<mroot><mpadded width=\"+1em\"><mi>a</mi><mi>b</mi></mpadded><mn>3</mn></mroot>",
        "<msubsup><mi>x</mi><mi>i</mi><mn>2</mn></msubsup>",
    };
    QJsonArray texts;
    QStringList engine;
    for (const char *text : corpus) {
        texts.append(QString::fromUtf8(text));
        const auto document = MmlTest::Parse(QString::fromUtf8(text));
        // A document without a root adds an empty string. That keeps the later entries on their
        // indexes and fails only the comparison of this text.
        engine << (document->rootNode() ? Shape(Dump(document->rootNode())) : QString());
    }
    // The file is removed when this object is destroyed, so it has to stay in scope until the
    // script has run.
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(QJsonDocument(texts).toJson());
    // Closing flushes the buffered JSON, which the child process could otherwise read cut short.
    // The file name stays valid afterwards.
    file.close();
    QByteArray out;
    // The script goes through QLatin1String, so it must stay pure ASCII; its special characters
    // are written as escapes. Its answer is ASCII as well, since json.dumps escapes everything
    // else, and does not depend on the console's encoding.
    ASSERT_TRUE(RunPython(QLatin1String(kPredict), &out, {file.fileName()})) << out.toStdString();
    const QJsonArray predicted = QJsonDocument::fromJson(out).array();
    // Output that is not a JSON array parses to an empty one, so this stops the test before the
    // loop compares against missing entries.
    ASSERT_EQ(predicted.size(), texts.size());
    for (int i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts.at(i).toString().toStdString());
        EXPECT_EQ(engine.at(i), predicted.at(i).toString());
    }
}
