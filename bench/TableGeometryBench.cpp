/*
 * Measures the geometry questions a table section answers while painting against the same answers
 * worked out from plain running sums, and the placing of a column's decimal point against a simple
 * search for the longest text. Heights and texts come from generators with fixed seeds, so a
 * benchmark and its reference work on equal data. Sections are built and scrolled before the timed
 * loops, and the sum references take only the scroll offset from theirs. One reference rebuilds
 * its sums in every iteration and the other keeps them, which separates the cost of summing from
 * that of searching.
 */
#include "BenchApplication.h"
#include "gui/tables/ZTableSection.h"

#include "base/locale/ZLocaleSettings.h"
#include "base/module/ZModuleInstance.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QVector>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

namespace {

constexpr int kRows = 100000;
constexpr int kColumns = 6;
// A fixed number of rows, counted back from the last visible one. Heights average 26, so a
// 900-high view shows about 35 rows and the 40 reach a little above it.
constexpr int kPaintRows = 40;

// Whole heights of 12 to 40, as user-resized rows store them.
std::vector<double> Heights() {
    std::vector<double> heights(kRows);
    std::mt19937 random(70);
    std::uniform_int_distribution<int> spread(12, 40);
    for (double &h : heights)
        h = spread(random);
    return heights;
}

// 100,000 rows of varied heights, scrolled so the last row is at the bottom of a 900-high view.
std::unique_ptr<ZTableSection> ScrolledSection(const std::vector<double> &heights) {
    auto section = std::make_unique<ZTableSection>(nullptr, false, true);
    section->resize(600, 900);
    section->AddColumns(kColumns);
    section->AddRows(kRows);
    for (int row = 0; row < kRows; ++row)
        section->SetRowHeight(row, heights[size_t(row)], false);
    // Walks up from the end while whole rows still fit into 900. If every row were 26 high, 34
    // rows would fit (884), a 35th would make 910, and first would end at 99,966. The test for
    // first > 0 comes before heights is indexed, so a short table stops at row 0.
    double tail = 0.0;
    int first = kRows;
    while (first > 0 && tail + heights[size_t(first - 1)] <= 900) {
        tail += heights[size_t(first - 1)];
        --first;
    }
    // A negative count moves the view towards later rows, here by first rows.
    section->ScrollBy(0, -first, false);
    return section;
}

// What one paint asks of the section: the visible rows, the cells of 40 rows, one hit test.
void BM_SectionPaintQueries(benchmark::State &state) {
    const std::vector<double> heights = Heights();
    auto section = ScrolledSection(heights);
    for (auto _ : state) {
        const int first = section->GetFirstVisibleRow(true);
        const int last = section->GetLastVisibleRow(true);
        // Summing the y values gives each of the 240 GetCellBounds calls a use, so none can be
        // optimised away.
        double area = 0.0;
        for (int row = last - kPaintRows + 1; row <= last; ++row)
            for (int column = 0; column < kColumns; ++column)
                area += section->GetCellBounds(row, column).y();
        benchmark::DoNotOptimize(first);
        const ZTableSupport::Cell hit = section->FindCellHitBy(QPointF(120, 450));
        benchmark::DoNotOptimize(area);
        benchmark::DoNotOptimize(last);
        benchmark::DoNotOptimize(hit);
    }
    // Reported so that the scroll position behind the timings can be checked in the output.
    state.counters["first_row"] = section->GetFirstVisibleRow(true);
    state.counters["last_row"] = section->GetLastVisibleRow(true);
}

// The same answers from the heights alone: running sums and a binary search, summed afresh.
void BM_PartialSumReference(benchmark::State &state) {
    const std::vector<double> heights = Heights();
    auto section = ScrolledSection(heights);
    // The offset is negative once the table is scrolled down, so -offset is the table position at
    // the top of the view and 900 - offset the one at its bottom.
    const double offset = section->GetTableOffset().y();
    // One entry more than there are rows: tops[r] is the top of row r, and the final entry is the
    // height of the whole table.
    std::vector<double> tops(heights.size() + 1);
    for (auto _ : state) {
        tops[0] = 0.0;
        // This pass over 100,000 heights is the bulk of an iteration; each binary search after it
        // takes only about 17 steps.
        std::partial_sum(heights.begin(), heights.end(), tops.begin() + 1);
        // upper_bound finds the first top beyond the position, and the row before it contains the
        // position. Heights 20, 30, 40 give the tops 0, 20, 50, 90: position 49 finds index 2 and
        // so row 1, and position 20, exactly on a border, also belongs to row 1.
        const int first = int(std::upper_bound(tops.begin(), tops.end(), -offset) - tops.begin()) - 1;
        const int last = int(std::upper_bound(tops.begin(), tops.end(), 900 - offset) - tops.begin()) - 1;
        double area = 0.0;
        for (int row = last - kPaintRows + 1; row <= last; ++row)
            for (int column = 0; column < kColumns; ++column)
                area += QRectF(column * 100.0, offset + tops[size_t(row)], 100.0, heights[size_t(row)]).y();
        benchmark::DoNotOptimize(first);
        const int hit = int(std::upper_bound(tops.begin(), tops.end(), 450 - offset) - tops.begin()) - 1;
        benchmark::DoNotOptimize(area);
        benchmark::DoNotOptimize(last);
        benchmark::DoNotOptimize(hit);
    }
}

// The same with the sums kept between paints, as the section keeps them.
void BM_KeptSumsReference(benchmark::State &state) {
    const std::vector<double> heights = Heights();
    auto section = ScrolledSection(heights);
    const double offset = section->GetTableOffset().y();
    std::vector<double> tops(heights.size() + 1);
    tops[0] = 0.0;
    // Summed once before the timed loop, so an iteration is left with three searches and 240
    // rectangles.
    std::partial_sum(heights.begin(), heights.end(), tops.begin() + 1);
    // The vector starts as zeros, so lefts[0] needs no assignment; column 3 starts at 300.
    std::vector<double> lefts(kColumns + 1);
    for (int column = 0; column < kColumns; ++column)
        lefts[size_t(column) + 1] = lefts[size_t(column)] + 100.0;
    for (auto _ : state) {
        const int first = int(std::upper_bound(tops.begin(), tops.end(), -offset) - tops.begin()) - 1;
        const int last = int(std::upper_bound(tops.begin(), tops.end(), 900 - offset) - tops.begin()) - 1;
        double area = 0.0;
        for (int row = last - kPaintRows + 1; row <= last; ++row)
            for (int column = 0; column < kColumns; ++column)
                area += QRectF(lefts[size_t(column)], offset + tops[size_t(row)], 100.0, heights[size_t(row)]).y();
        benchmark::DoNotOptimize(first);
        const int hit = int(std::upper_bound(tops.begin(), tops.end(), 450 - offset) - tops.begin()) - 1;
        benchmark::DoNotOptimize(area);
        benchmark::DoNotOptimize(last);
        benchmark::DoNotOptimize(hit);
    }
}

QStringList NumericTexts() {
    QStringList texts;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> spread(-5000, 5000);
    // The decimals cycle from one to four, so neighbouring rows differ in length and in the digits
    // after the point.
    for (int i = 0; i < 50000; ++i)
        texts << QString::number(spread(random), 'f', 1 + i % 4);
    return texts;
}

void BM_DecimalPointLocation(benchmark::State &state) {
    const QStringList texts = NumericTexts();
    ZTableSection section(nullptr, true, true);
    section.AddColumns(1);
    section.AddRows(texts.size());
    for (int row = 0; row < texts.size(); ++row)
        section.SetCellText(row, 0, texts[row]);
    ZTableSupport::CellAttributes numeric;
    numeric.SetNumeric(true);
    // The texts and the numeric attribute are set before the loop, so only finding the position is
    // timed.
    section.SetColumnAttributes(0, numeric);
    for (auto _ : state) {
        section.UpdateColumnDecimalPointLocation(0);
        benchmark::DoNotOptimize(section.GetColumnDecimalPointLocation(0));
    }
}

void BM_LongestTextReference(benchmark::State &state) {
    const QStringList texts = NumericTexts();
    const QFontMetricsF metrics(QFont(QStringLiteral("DejaVu Sans"), 8));
    for (auto _ : state) {
        // Compares lengths in characters and measures just the winner with the font. The test for
        // longest < 0 keeps index -1 from being read, and among equal lengths the first stays. The
        // list must not be empty.
        int longest = -1;
        for (int row = 0; row < texts.size(); ++row)
            if (longest < 0 || texts[row].size() > texts[longest].size())
                longest = row;
        benchmark::DoNotOptimize(metrics.horizontalAdvance(texts[longest]));
    }
}

}  // namespace

BENCHMARK(BM_SectionPaintQueries);
BENCHMARK(BM_PartialSumReference);
BENCHMARK(BM_KeptSumsReference);
BENCHMARK(BM_DecimalPointLocation)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LongestTextReference)->Unit(benchmark::kMicrosecond);

// Sections are widgets and measure with the font: the benchmark needs an application, offscreen.
int main(int argc, char **argv) {
    // app stays in scope until main returns and so outlives the sections, which are locals of the
    // benchmark functions.
    const auto app = StartOffscreenApplication(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
