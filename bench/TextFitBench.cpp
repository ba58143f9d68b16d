// Font fitting and number validation against the plain Qt work they stand on: the label's font
// scaler and the text box's ScaleFont, each fitting a 2,000-character text after a resize, against
// a bisection over pixel sizes measured with QFontMetricsF::boundingRect; the locale-aware double
// validator against QDoubleValidator over the same typed texts.
#include "gui/foundation/ZDoubleValidator.h"
#include "gui/foundation/ZTextEditGraphicsItem.h"
#include "gui/foundation/ZTextElement.h"
#include "gui/foundation/ZTextItemWidget.h"

#include "base/locale/ZNumberFormatter.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDoubleValidator>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QTextDocument>
#include <QTextFrame>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

const int kFlags = Qt::AlignCenter | Qt::TextWordWrap;

QString LongText() {
    QString text;
    int word = 0;
    while (text.size() < 2000)
        text += QStringLiteral("sample%1 ").arg(word++ % 97);
    return text.left(2000);
}

// The largest pixel size (1 to 500) at which text fits box, by bisection.
int Bisect(QFont font, const QString &text, const QRectF &box) {
    int low = 1, high = 500;
    while (high - low > 1) {
        const int middle = (low + high) / 2;
        font.setPixelSize(middle);
        (box.contains(QFontMetricsF(font).boundingRect(box, kFlags, text)) ? low : high) = middle;
    }
    return low;
}

// Alternate between two sizes so that every iteration refits.
const QSizeF kSizes[] = {{420, 300}, {300, 220}};

void BM_ElementScaler(benchmark::State &state) {
    QGraphicsScene scene;
    auto *element = new ZTextElement(LongText());
    scene.addItem(element);
    element->resize(kSizes[0]);
    ZTextFontScalerFunctor scaler(element);
    int i = 0;
    for (auto _ : state) {
        element->resize(kSizes[++i % 2]);
        scaler(element->GetText(), kFlags);
        benchmark::DoNotOptimize(element->font().pixelSize());
    }
}
BENCHMARK(BM_ElementScaler)->Unit(benchmark::kMillisecond);

void BM_ElementBisectReference(benchmark::State &state) {
    const QString text = LongText();
    QFont font;
    int i = 0;
    for (auto _ : state) {
        const QSizeF size = kSizes[++i % 2];
        font.setPixelSize(Bisect(font, text, QRectF(QPointF(), size)));
        benchmark::DoNotOptimize(font.pixelSize());
    }
}
BENCHMARK(BM_ElementBisectReference)->Unit(benchmark::kMillisecond);

void BM_TextEditScaleFont(benchmark::State &state) {
    QGraphicsScene scene;
    auto *box = new ZTextEditGraphicsItem(nullptr, false);
    scene.addItem(box);
    box->setGeometry(QRectF(QPointF(), kSizes[0]));
    box->SetPlainText(LongText());
    box->mScaleFontToFit = true;
    int i = 0;
    for (auto _ : state) {
        box->resize(kSizes[++i % 2]);  // resizeEvent runs ScaleFont
        benchmark::DoNotOptimize(box->GetTextItem()->font().pixelSize());
    }
    // Each size must end at the largest pixel size whose layout fits the box: a fit that stopped
    // early would make the timing meaningless.
    for (const QSizeF &size : kSizes) {
        box->resize(size);
        const int fitted = box->GetTextItem()->font().pixelSize();
        const QRectF area(QPointF(), box->size());
        std::unique_ptr<QTextDocument> copy(box->GetTextItem()->document()->clone());
        copy->setTextWidth(box->GetTextItem()->document()->textWidth());
        const auto fits = [&](int pixels) {
            QFont font = box->GetTextItem()->font();
            font.setPixelSize(pixels);
            copy->setDefaultFont(font);
            return area.contains(copy->documentLayout()->frameBoundingRect(copy->rootFrame()));
        };
        if (fitted < 1 || !fits(fitted) || (fitted < 500 && fits(fitted + 1)))
            return state.SkipWithError("ScaleFont did not reach the largest size that fits");
        state.counters[size.width() > 400 ? "px_large" : "px_small"] = fitted;
    }
}
BENCHMARK(BM_TextEditScaleFont)->Unit(benchmark::kMillisecond);

// The same fit of the document by bisection: each probe re-lays the document out at a size.
void BM_TextEditBisectReference(benchmark::State &state) {
    QTextDocument document;
    document.setPlainText(LongText());
    QFont font;
    int i = 0;
    for (auto _ : state) {
        const QSizeF size = kSizes[++i % 2];
        document.setTextWidth(size.width());
        int low = 1, high = 500;
        while (high - low > 1) {
            const int middle = (low + high) / 2;
            font.setPixelSize(middle);
            document.setDefaultFont(font);
            const QRectF content = document.documentLayout()->frameBoundingRect(document.rootFrame());
            (QRectF(QPointF(), size).contains(content) ? low : high) = middle;
        }
        benchmark::DoNotOptimize(low);
    }
}
BENCHMARK(BM_TextEditBisectReference)->Unit(benchmark::kMillisecond);

QStringList TypedTexts() {
    std::mt19937 random(73);
    std::uniform_int_distribution<int> pick(0, 13);
    const char symbols[] = "0123456789.-E+";
    QStringList texts;
    texts.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
        QString text;
        const int length = 1 + i % 9;
        for (int c = 0; c < length; ++c)
            text += QLatin1Char(symbols[pick(random)]);
        texts << text;
    }
    return texts;
}

template <typename Validator> void RunValidator(benchmark::State &state, const Validator &validator) {
    const QStringList texts = TypedTexts();
    for (auto _ : state) {
        int acceptable = 0;
        for (QString text : texts) {
            int pos = text.size();
            acceptable += validator.validate(text, pos) == QValidator::Acceptable;
        }
        benchmark::DoNotOptimize(acceptable);
    }
    state.SetItemsProcessed(state.iterations() * texts.size());
}

void BM_ZDoubleValidator(benchmark::State &state) {
    RunValidator(state, ZDoubleValidator(-1e6, 1e6, 32, nullptr));
}
BENCHMARK(BM_ZDoubleValidator)->Unit(benchmark::kMillisecond);

void BM_QDoubleValidatorReference(benchmark::State &state) {
    QDoubleValidator validator(-1e6, 1e6, 32, nullptr);
    validator.setLocale(QLocale::c());
    RunValidator(state, validator);
}
BENCHMARK(BM_QDoubleValidatorReference)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The application's signs and exponent letter, as it assigns them at start-up.
    ZNumberFormatter::mPositiveSign = QStringLiteral("+");
    ZNumberFormatter::mNegativeSign = QStringLiteral("-");
    ZNumberFormatter::mScientificExponentSign = QStringLiteral("E");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
