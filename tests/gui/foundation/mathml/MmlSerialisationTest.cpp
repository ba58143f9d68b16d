/*
 * Checks that a parsed formula can be written as MathML text and read again. The first test
 * compares the written text exactly; the second runs a corpus through parse, write, parse and
 * write, comparing the trees by way of Canonical and the two texts directly. All texts written
 * from the corpus then go to Python's XML parser, joined in one file, as a judge that shares no
 * code with the writer. WithoutPrefix stands between writing and reading, since the written tags
 * carry a prefix that is dropped before they are parsed.
 */
#include "gui/foundation/mathml/MmlTestSupport.h"

#include "base/PythonRunner.h"

#include <QRegularExpression>
#include <QTemporaryFile>

#include <gtest/gtest.h>

using MmlTest::Parse;
using MmlTest::Structure;

namespace {

// The outer element is the same for each formula: both namespaces and nothing else. Attributes of
// a math element in the input, such as display="block", are not written back.
const QString kOpen = QStringLiteral(
    "<mml:math xmlns:mml=\"http://www.w3.org/1998/Math/MathML\" "
    "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\">");
const QString kClose = QStringLiteral("</mml:math>");

// What the pasting code does before it reads a formula: drop the "mml:" prefix of the tags.
QString WithoutPrefix(QString text) {
    // Only a prefix right after "<" or "</" is removed, and the captured slash is put back, so
    // "</mml:mi>" becomes "</mi>". The xmlns:mml declaration and prefixed attributes stay as they
    // are.
    return text.replace(QRegularExpression(QStringLiteral("<(/?)mml:")), QStringLiteral("<\\1"));
}

// The tree with the nodes writing leaves out (unknown elements such as "math", mfenced inside a
// row) replaced by their children, and an mfenced kept whole written as the row it becomes.
QString Canonical(const MmlNode *node) {
    // Describes the children of a node, not the node itself, so the root's own type does not enter
    // the comparison. Each element becomes its name and attributes followed by its children in
    // brackets, which keeps the nesting visible.
    QStringList parts;
    for (const MmlNode *child = node->firstChild(); child; child = child->nextSibling()) {
        const Mml::NodeType type = child->nodeType();
        const Mml::NodeType parentType = node->nodeType();
        // An mfenced may dissolve into a parent that takes any number of children. Under any other
        // parent, such as a fraction with its two arguments, it has to remain a single child.
        const bool fencedInRow = type == Mml::MfencedNode &&
                                 (parentType == Mml::MrowNode || parentType == Mml::UnknownNode);
        if (type == Mml::UnknownNode || fencedInRow) {
            const QString inner = Canonical(child);
            // Skipping an empty result avoids a stray comma, which would make a tree with an empty
            // unknown element differ from the same tree read back without it.
            if (!inner.isEmpty())
                parts << inner;
            continue;
        }
        if (type == Mml::TextNode) {
            // The quotes tell text from element names and keep neighbouring text nodes apart:
            // "a","b" is not the same as "ab".
            parts << QLatin1Char('"') + static_cast<const MmlTextNode *>(child)->text() + QLatin1Char('"');
            continue;
        }
        QString name = QLatin1String(mmlNodeTypeName(type == Mml::MfencedNode ? Mml::MrowNode : type));
        // The fence and separator attributes are left out because the generated operators, already
        // among the children, express them; the row written in its place has no attributes.
        const MmlAttributeMap attributes = type == Mml::MfencedNode ? MmlAttributeMap() : child->attributes();
        for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it)
            name += QStringLiteral(" %1=%2").arg(it.key(), it.value());
        parts << name + QLatin1Char('[') + Canonical(child) + QLatin1Char(']');
    }
    return parts.join(QLatin1Char(','));
}

}  // namespace

TEST(MmlSerialisation, WritesTheTree) {
    struct Case {
        const char *text;
        const char *inner;  // between the outer element's tags
    };
    // Several inputs come back changed on purpose: attributes in order of name, malignmark without
    // its edge, U+2061 as U+2062. Where an unknown element is dropped between two pieces of text,
    // an empty comment is written so that they stay two text nodes when read again. Quotes, "<"
    // and "&" are escaped as XML needs it.
    const Case cases[] = {
        {"<math display=\"block\"><mi>x</mi></math>", "<mml:mi>x</mml:mi>"},
        {"<msqrt><mi>a</mi><mo>+</mo><mi>b</mi></msqrt>",
         "<mml:msqrt><mml:mi>a</mml:mi><mml:mo>+</mml:mo><mml:mi>b</mml:mi></mml:msqrt>"},
        {"<mfenced><mi>a</mi><mi>b</mi></mfenced>",
         "<mml:mo>(</mml:mo><mml:mi>a</mml:mi><mml:mo>,</mml:mo><mml:mi>b</mml:mi><mml:mo>)</mml:mo>"},
        {"<mrow><mfenced open=\"[\"><mi>a</mi></mfenced></mrow>",
         "<mml:mrow><mml:mo>[</mml:mo><mml:mi>a</mml:mi><mml:mo>)</mml:mo></mml:mrow>"},
        // Flattening here would give the fraction five arguments.
        {"<mfrac><mfenced><mi>a</mi><mi>b</mi></mfenced><mn>2</mn></mfrac>",
         "<mml:mfrac><mml:mrow><mml:mo>(</mml:mo><mml:mi>a</mml:mi><mml:mo>,</mml:mo><mml:mi>b</mml:mi>"
         "<mml:mo>)</mml:mo></mml:mrow><mml:mn>2</mml:mn></mml:mfrac>"},
        {"<mi mathvariant=\"bold\" class=\"v\">x</mi>", "<mml:mi class=\"v\" mathvariant=\"bold\">x</mml:mi>"},
        {"<mi>a<malignmark/>b</mi>", "<mml:mi>a<mml:malignmark/>b</mml:mi>"},
        {"<mo><malignmark edge=\"left\"/>+</mo>", "<mml:mo><mml:malignmark/>+</mml:mo>"},
        {"<mrow>x<mi>y</mi>z</mrow>", "<mml:mrow>x<mml:mi>y</mml:mi>z</mml:mrow>"},
        {"<mi>a<foo>b</foo></mi>", "<mml:mi>a<!---->b</mml:mi>"},
        {"<mi>&#x2061;</mi>", "<mml:mi>\u2062</mml:mi>"},
        {"<mi>&le;&lt;&amp;</mi>", "<mml:mi>\u2264&lt;&amp;</mml:mi>"},
        {"<mi class=\"a&quot;&lt;b\">x</mi>", "<mml:mi class=\"a&quot;&lt;b\">x</mml:mi>"},
        {"<mspace/>", "<mml:mspace/>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto document = Parse(QString::fromUtf8(c.text));
        const QString written = document->toString();
        // The whole string is compared, so an added XML declaration, line break or space would
        // fail too.
        EXPECT_EQ(written, kOpen + QString::fromUtf8(c.inner) + kClose);
    }
}

// Reading what was written gives the same tree, and Python's XML parser reads every output as
// MathML in its namespace.
TEST(MmlSerialisation, RoundTripAndOutsideParser) {
    // The position of an entry matters: the checks at the end read the script's output by index, 8
    // for the row ending in "&le;" and 11 for the merror. New formulas belong at the end.
    const char *const corpus[] = {
        "<math><mrow><mi>x</mi><mo>=</mo><mfrac><mrow><mo>-</mo><mi>b</mi><mo>&#xb1;</mo><msqrt><msup><mi>b</mi>"
        "<mn>2</mn></msup><mo>-</mo><mn>4</mn><mi>a</mi><mi>c</mi></msqrt></mrow><mrow><mn>2</mn><mi>a</mi></mrow>"
        "</mfrac></mrow></math>",
        "<math display=\"block\"><mstyle mathcolor=\"red\" scriptlevel=\"+1\"><mi>a</mi><mi>b</mi></mstyle></math>",
        "<mfenced open=\"[\" close=\"]\" separators=\";\"><mi>a</mi><mi>b</mi><mi>c</mi></mfenced>",
        "<msqrt><mfenced><mi>a</mi><mi>b</mi></mfenced></msqrt>",
        "<mroot><mfenced><mi>a</mi></mfenced><mn>3</mn></mroot>",
        "<mtable columnlines=\"solid\" frame=\"dashed\"><mtr><mtd><mi>a</mi></mtd><mtd><mn>1</mn><mn>2</mn></mtd>"
        "</mtr><mi>loose</mi></mtable>",
        "<mi>a<malignmark/>b</mi>",
        "<mi>a<foo>b</foo><![CDATA[c]]></mi>",
        "<mrow>x<mi>y</mi>&le;</mrow>",
        "<munderover><mo>&#x2211;</mo><mrow><mi>i</mi><mo>=</mo><mn>1</mn></mrow><mi>n</mi></munderover>",
        "<mpadded width=\"+2em\" lspace=\"1ex\"><mi>x</mi><mi>y</mi></mpadded><!-- tail -->",
        "<merror><mtext>bad &amp; &lt;worse&gt;</mtext></merror>",
        "<mi>&#x2062;</mi>",
        "<mphantom/>",
        "<mo form=\"prefix\" lspace=\"1em\" mml:x=\"&quot;q&quot;\" xmlns:mml=\"http://www.w3.org/1998/Math/MathML\">"
        "&#x2192;</mo>",
    };
    QStringList outputs;
    for (const char *text : corpus) {
        SCOPED_TRACE(text);
        const auto first = Parse(QString::fromUtf8(text));
        const QString written = first->toString();
        ASSERT_FALSE(written.isEmpty());
        const auto second = Parse(WithoutPrefix(written));
        ASSERT_NE(second->rootNode(), nullptr);
        // The trees are compared in canonical form because writing flattens some nodes; a direct
        // comparison would report those as differences.
        EXPECT_EQ(Canonical(second->rootNode()), Canonical(first->rootNode()));
        // Writing the second tree must give the same text again, so repeated copying does not
        // change a formula step by step.
        EXPECT_EQ(second->toString(), written);
        outputs << written;
    }

    // The script prints one line of plain text for each formula. The namespace declarations are
    // looked for in the raw text because ElementTree resolves prefixes and does not keep the
    // declarations. It also drops comments, so the loop over the elements does not meet the empty
    // ones written between texts.
    const QString script = QStringLiteral(R"(
import sys, xml.etree.ElementTree as ET
MML = '{http://www.w3.org/1998/Math/MathML}'
for text in open(sys.argv[1], encoding='utf-8').read().split('\x1e'):
    assert not text.startswith('<?xml'), text
    root = ET.fromstring(text)
    assert root.tag == MML + 'math', root.tag
    assert 'xmlns:mml="http://www.w3.org/1998/Math/MathML"' in text
    assert 'xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math"' in text
    for element in root.iter():
        assert element.tag.startswith(MML), element.tag
    print(''.join(root.itertext()))
)");
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    // The character 0x1E separates the formulas. XML 1.0 does not allow it in a document, so it
    // cannot be part of a well-formed output.
    file.write(outputs.join(QChar(0x1e)).toUtf8());
    file.close();
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {file.fileName()})) << out.toStdString();
    // The lines are in corpus order, which holds as long as no formula's text contains a line
    // break.
    const QStringList texts = QString::fromUtf8(out).split(QLatin1Char('\n'));
    // The reference resolved by our parser comes out as the character itself.
    EXPECT_EQ(texts.at(8), QStringLiteral("xy\u2264"));
    // The escapes written for "&", "<" and ">" are undone by the outside parser, so the reader's
    // text is the original one.
    EXPECT_EQ(texts.at(11), QStringLiteral("bad & <worse>"));
}
