// The MathML engine against the least any renderer does with the same text: setContent (parse
// and layout) against a DOM parse plus one tight bounding box per token; painting against raw
// drawText of the same tokens at the places the layout computed.
#include "gui/foundation/mathml/MmlDocument.h"
#include "gui/foundation/mathml/MmlNode.h"
#include "gui/foundation/mathml/MmlTokenNodes.h"

#include <QDomDocument>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// About 200 nodes: 14 repetitions of a fraction of a power and a sum, joined by plus signs.
QString Formula() {
    QString body;
    for (int i = 0; i < 14; ++i) {
        // Each repetition adds nine elements and six texts, so 14 give 126 + 84, and the two
        // wrappers make 212 nodes. The exponent is the repetition's number, and a plus sign also
        // follows the last fraction.
        body += QStringLiteral("<mfrac><msup><mi>x</mi><mn>%1</mn></msup><mrow><mi>a</mi><mo>+</mo><mi>b</mi></mrow>"
                               "</mfrac><mo>+</mo>")
                    .arg(i);
    }
    return QStringLiteral("<math><mrow>%1</mrow></math>").arg(body);
}

// A 20 x 20 table whose cells count up row by row from 0 to 399; row 3, column 4 holds 64.
QString Table() {
    QString rows;
    for (int r = 0; r < 20; ++r) {
        rows += QStringLiteral("<mtr>");
        for (int c = 0; c < 20; ++c)
            rows += QStringLiteral("<mtd><mn>%1</mn></mtd>").arg(r * 20 + c);
        rows += QStringLiteral("</mtr>");
    }
    return QStringLiteral("<math><mtable>%1</mtable></math>").arg(rows);
}

QString Text(int which) { return which == 0 ? Formula() : Table(); }

// Walks depth first, so the texts come out in document order. Only children are tested, so the
// document itself can be passed, and a token's own children are not searched.
void CollectTokenTexts(const QDomNode &node, QStringList *texts) {
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        const QString name = child.nodeName();
        if (name == QLatin1String("mi") || name == QLatin1String("mn") || name == QLatin1String("mo"))
            texts->append(child.toElement().text());
        else
            CollectTokenTexts(child, texts);
    }
}

struct PlacedText {
    QPoint position;  // baseline start, in the picture
    QFont font;
    QString text;
};

// Where painting puts each text: the sum of the relative origins down to it, on the strike-out line.
void CollectPlacedTexts(const MmlNode *node, QPoint origin, std::vector<PlacedText> *out) {
    // The origin is passed by value, so each sibling starts from its parent's position and not
    // from where the previous one ended.
    origin += node->relOrigin();
    if (node->nodeType() == Mml::TextNode) {
        const QFont font = node->font();
        // drawText takes a baseline, and strikeOutPos is the distance from the baseline up to the
        // strike-out line. With the origin at y 40 and a distance of 6, the baseline goes to 46
        // and the line falls on 40.
        out->push_back({origin + QPoint(0, QFontMetrics(font).strikeOutPos()), font,
                        static_cast<const MmlTextNode *>(node)->text()});
        return;
    }
    for (const MmlNode *child = node->firstChild(); child; child = child->nextSibling())
        CollectPlacedTexts(child, origin, out);
}

void BM_SetContent(benchmark::State &state) {
    const QString text = Text(int(state.range(0)));
    for (auto _ : state) {
        // Built inside the loop, so each pass starts from an empty document and its construction
        // and destruction are timed too.
        MmlDocument document;
        benchmark::DoNotOptimize(document.setContent(text));
    }
}

void BM_SetContentReference(benchmark::State &state) {
    const QString text = Text(int(state.range(0)));
    // One font at one size measures every token, as the reference does no layout that could scale
    // them.
    QFont font(QStringLiteral("Century Schoolbook L"));
    font.setPixelSize(22);
    for (auto _ : state) {
        QDomDocument dom;
        dom.setContent(text);
        QStringList tokens;
        CollectTokenTexts(dom, &tokens);
        const QFontMetrics metrics(font);
        int sum = 0;
        // Summing the widths gives every bounding box a use, so the compiler cannot drop the
        // measuring.
        for (const QString &token : std::as_const(tokens))
            sum += metrics.tightBoundingRect(token).width();
        benchmark::DoNotOptimize(sum);
    }
}

void BM_Paint(benchmark::State &state) {
    MmlDocument document;
    document.setContent(Text(int(state.range(0))));
    // The rectangle exists only after setContent, which stays outside the loop so that painting
    // alone is timed against the reference.
    const QRect rect = document.rootNode()->myRect();
    QImage image(rect.width() + 20, rect.height() + 20, QImage::Format_RGB32);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        // Puts the picture's top left corner at (10, 10), whatever the root's rectangle starts at:
        // a left of -3 shifts by 13. The 20 extra pixels of the image leave the same margin on the
        // far sides.
        painter.translate(10 - rect.left(), 10 - rect.top());
        document.rootNode()->paint(&painter);
    }
}

void BM_PaintReference(benchmark::State &state) {
    MmlDocument document;
    document.setContent(Text(int(state.range(0))));
    const QRect rect = document.rootNode()->myRect();
    std::vector<PlacedText> texts;
    // The start origin is the same shift that BM_Paint gives its painter, so the stored positions
    // are already image pixels and this painter needs no translation.
    CollectPlacedTexts(document.rootNode(), QPoint(10 - rect.left(), 10 - rect.top()), &texts);
    QImage image(rect.width() + 20, rect.height() + 20, QImage::Format_RGB32);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        // The fill and the painter's setup are repeated here as in BM_Paint, so both timings carry
        // them.
        for (const PlacedText &placed : texts) {
            painter.setFont(placed.font);
            painter.drawText(placed.position, placed.text);
        }
    }
}

}  // namespace

// Argument 0: the 200-node formula; 1: the 20 x 20 table.
BENCHMARK(BM_SetContent)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetContentReference)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Paint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintReference)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
    // Must come before the application object, which picks its platform plugin when constructed. A
    // value already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
