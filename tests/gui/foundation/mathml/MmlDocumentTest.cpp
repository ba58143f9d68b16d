/*
 * Checks how formula text becomes a node tree and what is left when it cannot. Accepted texts are
 * compared through Structure, which writes the whole tree as one bracketed string, so an extra,
 * lost or misplaced node changes the result. Refused texts are loaded over a valid formula, to
 * prove that a failure reports a message and also drops the earlier tree. The remaining tests
 * cover the public wrapper, the debug line that the tree dump is made of, and the font defaults
 * that the layout expectations build on.
 */
#include "gui/foundation/mathml/MmlTestSupport.h"

#include "gui/foundation/mathml/MmlLayoutNodes.h"
#include "gui/foundation/mathml/QtMmlDocument.h"


#include <QRegularExpression>

#include <gtest/gtest.h>

using MmlTest::Find;
using MmlTest::Parse;
using MmlTest::Structure;

namespace {

QString Repeat(const QString &text, int times) {
    QString result;
    // One allocation serves the whole result; the deepest case appends 20000 copies.
    result.reserve(text.size() * times);
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

// The depth counts only the wrapping elements: Nested("mrow", 2, "x") gives
// "<mrow><mrow>x</mrow></mrow>". An element passed as inner adds one more level.
QString Nested(const QString &tag, int depth, const QString &inner = QString()) {
    return Repeat(QLatin1Char('<') + tag + QLatin1Char('>'), depth) + inner +
           Repeat(QStringLiteral("</") + tag + QLatin1Char('>'), depth);
}

}  // namespace

TEST(MmlDocument, BuildsTheTreeOfTheText) {
    struct Case {
        const char *text;
        const char *structure;
    };
    const Case cases[] = {
        {"<math><mi>x</mi></math>", R"~(MrowNode[UnknownNode[MiNode["x"]]])~"},
        {"<mfenced separators=\";\"><mi>a</mi><mi>b</mi><mi>c</mi></mfenced>",
         R"~(MrowNode[MfencedNode[MoNode["("],MiNode["a"],MoNode[";"],MiNode["b"],MoNode[";"],MiNode["c"],MoNode[")"]]])~"},
        {"<mfenced separators=\";,\" open=\"[\" close=\"}\"><mi>a</mi><mi>b</mi><mi>c</mi><mi>d</mi></mfenced>",
         R"~(MrowNode[MfencedNode[MoNode["["],MiNode["a"],MoNode[";"],MiNode["b"],MoNode[","],MiNode["c"],MoNode[","],MiNode["d"],MoNode["}"]]])~"},
        {"<mfenced separators=\"\"><mi>a</mi><mi>b</mi></mfenced>",
         R"~(MrowNode[MfencedNode[MoNode["("],MiNode["a"],MiNode["b"],MoNode[")"]]])~"},
        {"<mfenced/>", R"~(MrowNode[MfencedNode[MoNode["("],MoNode[")"]]])~"},
        {"<msqrt><mi>a</mi><mo>+</mo><mi>b</mi></msqrt>",
         R"~(MrowNode[MsqrtNode[MrowNode[MiNode["a"],MoNode["+"],MiNode["b"]]]])~"},
        {"<msqrt><mi>a</mi></msqrt>", R"~(MrowNode[MsqrtNode[MiNode["a"]]])~"},
        {"<msqrt/>", "MrowNode[MsqrtNode]"},
        {"<mtable><mi>a</mi><mtr><mn>1</mn><mtd><mn>2</mn></mtd></mtr></mtable>",
         R"~(MrowNode[MtableNode[MtrNode[MtdNode[MiNode["a"]]],MtrNode[MtdNode[MnNode["1"]],MtdNode[MnNode["2"]]]]])~"},
        {"<mi>a<malignmark/>b</mi>", R"~(MrowNode[MiNode["a",MalignMarkNode,"b"]])~"},
        {"<mo><malignmark/>+</mo>", R"~(MrowNode[MoNode[MalignMarkNode,"+"]])~"},
        {"<mi>&le;</mi>", "MrowNode[MiNode[\"\u2264\"]]"},
        {"<mi>&alpha;</mi>", "MrowNode[MiNode]"},
        {"<mi>  x\t\n</mi>", R"~(MrowNode[MiNode["x"]])~"},
        {"<mi>a&#xa0;</mi>", "MrowNode[MiNode[\"a\u00a0\"]]"},
        {"<mi> &#x2009;x </mi>", "MrowNode[MiNode[\"\u2009x\"]]"},
        {"<mi>&#x2062;</mi>", R"~(MrowNode[MiNode[""]])~"},
        {"<!-- note --><?pi x?><mrow><!-- c --><mi>x</mi></mrow>", R"~(MrowNode[MrowNode[MiNode["x"]]])~"},
        {"<foo:bar a=\"1\"><mi>x</mi></foo:bar>", R"~(MrowNode[UnknownNode[MiNode["x"]]])~"},
        {"<mi><![CDATA[a<b]]></mi>", R"~(MrowNode[MiNode["a<b"]])~"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto document = Parse(QString::fromUtf8(c.text));
        // Structure dereferences its argument, so a missing root has to end the test here.
        ASSERT_NE(document->rootNode(), nullptr);
        EXPECT_EQ(Structure(document->rootNode()), QString::fromUtf8(c.structure));
    }

    const auto implicit = Parse(QStringLiteral("<mstyle><mi>a</mi><mi>b</mi></mstyle><!-- -->"));
    // Index 1 passes over the document's own row, which is the first MrowNode. Two children make
    // mstyle wrap them in a row of its own; a single child would get none and the search would
    // find nothing.
    const auto *row = static_cast<const MmlMrowNode *>(Find(*implicit, Mml::MrowNode, 1));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->isImplicit());
    EXPECT_FALSE(static_cast<const MmlMrowNode *>(implicit->rootNode())->isImplicit());
}

TEST(MmlDocument, ReportsBadInputAndStaysEmpty) {
    struct Case {
        QString text;
        bool ok;
        QString message;  // empty: only that there is one
        int line;         // 0: not checked
    };
    const Case cases[] = {
        {"<mfrac><mi>a</mi></mfrac>", false, "element mfrac requires exactly 2 arguments, got 1", 0},
        {"<msubsup><mi>a</mi><mi>b</mi></msubsup>", false, "element msubsup requires exactly 3 arguments, got 2", 0},
        {"<mi foo=\"1\">x</mi>", false, "illegal attribute foo in MiNode", 0},
        {"<mfrac><mi>a</mi><mi b=\"1\" a=\"2\">x</mi></mfrac>", false, "illegal attribute a in MiNode", 0},
        {"<mi mml:foo=\"1\" xmlns:mml=\"http://www.w3.org/1998/Math/MathML\">x</mi>", true, "", 0},
        {"<foo anything=\"1\"><malignmark edge=\"left\" x=\"2\"/></foo>", true, "", 0},
        {"<mi><mrow/></mi>", false, "illegal child MrowNode for parent MiNode", 0},
        {"<mtext><mi>x</mi></mtext>", false, "illegal child MiNode for parent MtextNode", 0},
        {"<mi><foo/></mi>", true, "", 0},
        {"<!-- only -->", false, "empty document", 0},
        {"<?pi only?>", false, "empty document", 0},
        {"<mi>x</mo>", false, "", 1},
        {"<mrow>\n<mi>x\n</mrow>", false, "", 3},
        {"", true, "", 0},
        {Nested("mrow", 20000), false, "document nested too deeply: more than 256 elements", 0},
        {Nested("mrow", 257), false, "document nested too deeply: more than 256 elements", 0},
        {Nested("mrow", 256, "<mi>x</mi>"), false, "document nested too deeply: more than 256 elements", 0},
        {"<mi>" + QString(2 << 20, QLatin1Char('x')) + "</mi>", false,
         "document too large: 2097161 characters, at most 1048576 are read", 0},
    };
    for (const Case &c : cases) {
        // The trace is cut to 80 characters because one case is over two million long.
        SCOPED_TRACE(c.text.left(80).toStdString());
        MmlDocument document;
        // Starts from a loaded formula, so that the empty document expected after a failure shows
        // that the old tree was dropped and not merely that none was built.
        ASSERT_TRUE(document.setContent(QStringLiteral("<mi>before</mi>")));
        QString message;
        int line = 0;
        int column = 0;
        EXPECT_EQ(document.setContent(c.text, &message, &line, &column), c.ok);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(message, c.message);
        }
        if (!c.ok) {
            EXPECT_FALSE(message.isEmpty());
            EXPECT_EQ(document.rootNode(), nullptr);
            EXPECT_TRUE(document.toString().isEmpty());
        }
        if (c.line != 0) {
            EXPECT_EQ(line, c.line);
            EXPECT_GT(column, 0);
        }
    }

    // The deepest nesting the engine takes builds, lays out and writes.
    MmlDocument deep;
    // 255 mrow and the mi make 256 elements, exactly the limit; the table above has the same text
    // with one more mrow, which is refused.
    EXPECT_TRUE(deep.setContent(Nested("mrow", 255, "<mi>x</mi>")));
    // The output carries the mml: prefix although the input has none.
    EXPECT_TRUE(deep.toString().contains(QStringLiteral("<mml:mi>x</mml:mi>")));
}

TEST(MmlDocument, PublicDocumentSetsAndWrites) {
    QtMmlDocument document;
    EXPECT_TRUE(document.toString().isEmpty());
    EXPECT_TRUE(document.setContent(QStringLiteral("<math><mi>x</mi></math>")));
    EXPECT_FALSE(document.toString().isEmpty());
    EXPECT_EQ(document.parent(), nullptr);
    QString message;
    // The same object still holds the formula set above, so the empty output below shows that the
    // wrapper clears it on failure too.
    EXPECT_FALSE(document.setContent(QStringLiteral("<mfrac/>"), &message));
    EXPECT_EQ(message, QStringLiteral("element mfrac requires exactly 2 arguments, got 0"));
    EXPECT_TRUE(document.toString().isEmpty());
    // A null string succeeds and gives an empty document; it is not treated as an error.
    EXPECT_TRUE(document.setContent(QString()));
    EXPECT_TRUE(document.toString().isEmpty());
}

TEST(MmlDocument, DebugLineShowsGeometry) {
    const auto document = Parse(QStringLiteral("<mo>(</mo><!-- -->"));
    const MmlNode *mo = Find(*document, Mml::MoNode);
    ASSERT_NE(mo, nullptr);
    // Positions may be negative but sizes may not, so a rectangle with a negative width fails the
    // match. The numbers are left open because they depend on the installed font; form=1 is fixed,
    // as it follows from the lone opening parenthesis.
    const QRegularExpression line(QStringLiteral(
        R"~(^MoNode [0-9a-f]+ mr=\[\(-?\d+, -?\d+\), \d+x\d+\] pr=\[\(-?\d+, -?\d+\), \d+x\d+\] )~"
        R"~(dr=\[\(-?\d+, -?\d+\), \d+x\d+\] ro=\(-?\d+, -?\d+\) str=[01] form=1$)~"));
    EXPECT_TRUE(line.match(mo->toStr()).hasMatch()) << mo->toStr().toStdString();
    // The text must come last on the line, since Shape in the corpus test reads it from the end of
    // the row.
    EXPECT_TRUE(mo->firstChild()->toStr().endsWith(QStringLiteral(", text=\"(\"")));
    EXPECT_EQ(mmlRectToStr(QRect(-3, 4, 10, 2)), QStringLiteral("[(-3, 4), 10x2]"));
}

TEST(MmlDocument, FontNamesPerSlot) {
    MmlDocument document;
    EXPECT_EQ(document.fontName(QtMmlWidget::NormalFont), QStringLiteral("Century Schoolbook L"));
    EXPECT_EQ(document.fontName(QtMmlWidget::DoublestruckFont), QStringLiteral("Doublestruck"));
    // A slot number without a font gives a null string, not a default name.
    EXPECT_TRUE(document.fontName(static_cast<QtMmlWidget::MmlFont>(6)).isNull());
    // The layout tests expect this size at script level 0 and 15 pixels at level 1.
    EXPECT_EQ(document.baseFontPixelSize(), 22);
}
