/*
 * Measures painting one 1000 by 600 page of a table section into an image, at the top and at the
 * end of the table, against the same texts and grid lines drawn directly with QPainter. Both sides
 * take their texts from one shared list and clear an image of the same format in every iteration,
 * so the difference is the section's own work. The first page against the last shows whether the
 * cost depends on the scroll position. Tables and images are made before the timed loops.
 */
#include "BenchCheck.h"
#include "BenchApplication.h"
#include "gui/tables/ZTableSection.h"

#include "base/locale/ZLocaleSettings.h"
#include "base/module/ZModuleInstance.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <cmath>
#include <memory>
#include <random>

namespace {

const int kRows = BenchPick(100000, 2000);
constexpr int kColumns = 8;
constexpr double kWidth = 1000.0;
constexpr double kHeight = 600.0;
// Distance from a column's left edge to its decimal point, used by the section through its saved
// column state and by the reference directly.
constexpr double kDecimalPoint = 60.0;

// Laid out row by row: the cell in row 2, column 3 is text 2 * 8 + 3 = 19. As 8 is a multiple of
// 4, each column keeps one number of decimals: one in column 0, four in column 3, one again in
// column 4.
QStringList Texts() {
    QStringList texts;
    texts.reserve(kRows * kColumns);
    std::mt19937 random(71);
    std::uniform_real_distribution<double> spread(-5000, 5000);
    for (int i = 0; i < kRows * kColumns; ++i)
        texts << QString::number(spread(random), 'f', 1 + i % 4);
    return texts;
}

const QStringList &SharedTexts() {
    // Built on the first call and then kept, so the list is generated once for all four
    // benchmarks, during their set-up.
    static const QStringList texts = Texts();
    return texts;
}

// 100,000 rows of 8 numeric columns aligned on their decimal points, 125 wide each.
std::unique_ptr<ZTableSection> MakeSection() {
    const QStringList &texts = SharedTexts();
    auto section = std::make_unique<ZTableSection>(nullptr, false, false);
    section->resize(kWidth, kHeight);
    section->AddColumns(kColumns);
    section->AddRows(kRows);
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column)
            section->SetCellText(row, column, texts[row * kColumns + column]);
    for (int column = 0; column < kColumns; ++column) {
        ZTableSupport::CellAttributes numeric;
        numeric.SetNumeric(true);
        section->SetColumnAttributes(column, numeric);
        // Past 50,000 rows the section finds no position itself: the column's saved state gives one.
        auto memento = section->CreateColumnMemento(column);
        memento->mInfo.mDecimalPoint = kDecimalPoint;
        section->RestoreColumnMemento(memento.get(), false);
    }
    return section;
}

void ScrollToLastPage(ZTableSection &section) {
    // Counts whole rows only. With a row height of 25, for example, 24 rows fit and the view moves
    // by kRows - 24.
    const int visible = int(kHeight / section.GetDefaultRowHeight());
    section.ScrollBy(0, -(kRows - visible), false);
}

void PaintSection(benchmark::State &state, bool lastPage) {
    auto section = MakeSection();
    if (lastPage)
        ScrollToLastPage(*section);
    QImage image(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
    QStyleOptionGraphicsItem option;
    for (auto _ : state) {
        image.fill(Qt::white);
        // The painter lives for one pass, so it has finished with the image before the next fill.
        QPainter painter(&image);
        section->paint(&painter, &option, nullptr);
    }
    state.counters["rows"] = section->GetLastVisibleRow(true) - section->GetFirstVisibleRow(true) + 1;
}

// The same visible texts and grid lines drawn straight: texts from a list, positions multiplied
// out, the decimal point placed with the same measure.
void PaintReference(benchmark::State &state, bool lastPage) {
    const QStringList &texts = SharedTexts();
    // An empty section, asked only for its default row height and font, so the reference draws
    // with the section's own measures.
    const ZTableSection probe(nullptr, false, false);
    const double h = probe.GetDefaultRowHeight();
    const double w = kWidth / kColumns;
    const int visible = int(kHeight / h);
    const int first = lastPage ? kRows - visible : 0;
    // Rounding up includes a partly visible row, and the minimum stops at the end of the table.
    // With a row height of 23, 26 whole rows fit, so the last page of 100,000 rows starts at
    // 99,974; 27 rows would reach 100,000 and are cut at 99,999.
    const int last = std::min(kRows - 1, first + int(std::ceil(kHeight / h)) - 1);  // partly visible too
    const QFont font = probe.GetTableFont();
    const QFontMetricsF metrics(font);
    QImage image(int(kWidth), int(kHeight), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        for (int column = 0; column < kColumns; ++column) {
            for (int row = first; row <= last; ++row) {
                const QString &text = texts[row * kColumns + column];
                const double y = (row - first) * h;
                const int p = text.indexOf(QLatin1Char('.'));
                // The text up to and including its point is measured and set to end at
                // kDecimalPoint. In column 2 that is 2 * 125 + 60 = 310, so a part 30 wide starts
                // at 280.
                const double x = column * w + kDecimalPoint - metrics.tightBoundingRect(text.left(p + 1)).width();
                // The width shrinks as x moves right, which keeps the right edge 5 short of the
                // column's end: 370 in column 2 wherever the text starts.
                painter.drawText(QRectF(x, y + 5, (w - 10) - (x - (column * w + 5)), h - 10), 0x20081, text);
            }
        }
        painter.setPen(Qt::gray);
        // One line more than there are rows, to close the bottom of the last one; the columns
        // likewise get nine lines for eight columns.
        for (int row = first; row <= last + 1; ++row)
            painter.drawLine(0, int((row - first) * h), int(kWidth), int((row - first) * h));
        for (int column = 0; column <= kColumns; ++column)
            painter.drawLine(int(column * w), 0, int(column * w), int(kHeight));
    }
}

void BM_TablePaintFirstPage(benchmark::State &state) { PaintSection(state, false); }
void BM_TablePaintLastPage(benchmark::State &state) { PaintSection(state, true); }
void BM_RawPaintFirstPageReference(benchmark::State &state) { PaintReference(state, false); }
void BM_RawPaintLastPageReference(benchmark::State &state) { PaintReference(state, true); }

}  // namespace

// Each table benchmark is registered right before its reference, so the two figures stand together
// in the output.
BENCHMARK(BM_TablePaintFirstPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawPaintFirstPageReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TablePaintLastPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawPaintLastPageReference)->Unit(benchmark::kMicrosecond);

// Sections are widgets and measure with the font: the benchmark needs an application, offscreen.
int main(int argc, char **argv) {
    const auto app = StartOffscreenApplication(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
